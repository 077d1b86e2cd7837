#pragma once
// The system's request to stop (SIGTERM, SIGINT, SIGHUP; Ctrl+C on a
// console) turned into something the program can wait for and check: a
// flag that loops read between records, and a descriptor that becomes
// readable, for an event loop (QSocketNotifier) or poll(). The program then
// stops its own way: workers cancelled, transactions rolled back,
// attachments detached, and main returns.
//
// A second stop signal while the first is being handled ends the process
// at once, as the signal would by default: an operator who presses Ctrl+C
// twice means it.
//
// Everything that is not portable about signals lives in this file's
// implementation; elsewhere the program only calls these functions.

namespace nmp::platform {

/// Takes the stop signals over. Call it first thing in main, before any
/// thread or library starts: the signals are then blocked in every thread
/// but one of this file's own, so none interrupts another thread's work.
/// Installing twice does nothing more.
void instalarSinaisParada();

/// Puts the handlers back where a library replaced them; nothing when they
/// were never installed or are still in place. The embedded Firebird
/// engine installs its own when it loads (they shut the engine down and
/// leave the process running); they would run in a thread that unblocks
/// the signals, so the data module calls this after each attachment.
void restaurarSinaisParada();

/// A stop was asked.
bool paradaSolicitada();
/// The signal that asked it, 0 when none came.
int sinalParada();
/// Readable from the moment a stop is asked, and stays so (nothing reads
/// from it). -1 where the platform offers no descriptor, or before
/// instalarSinaisParada().
int descritorParada();
/// Waits until a stop is asked or 'limiteMs' pass (negative: no limit).
/// True when a stop was asked.
bool esperarParada(int limiteMs = -1);

}  // namespace nmp::platform
