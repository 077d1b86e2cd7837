#pragma once
// Resources bundled with the user-interface library (the action icons of
// icones.qrc).
//
// The library is static: the linker drops the compiled resource unless
// something refers to it, so main() calls inicializarRecursos() once, right
// after creating the QApplication and before the first screen. Calling it
// again is harmless. TVQImageList::standard() calls it too, so tests and
// tools that only use the standard list need nothing more.

namespace nmp::ui {

void inicializarRecursos();

}  // namespace nmp::ui
