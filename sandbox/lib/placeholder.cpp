// Sandbox library: filled by the stand-in services.
