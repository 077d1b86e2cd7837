#pragma once
// The program's own pictures, drawn rather than shipped: its icon (the mark
// of the login window), the light close cross of the login window's dark
// band, and the main window's background with the program's name. The
// backgrounds are painted straight into the painter of the window, at
// whatever pixel ratio the screen has; the icons come at 16, 24 and 32 px.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

class QPainter;
class QStyle;

namespace nmp::ui {

/// Window and taskbar icon.
QIcon iconePrograma();
/// A white cross for dark backgrounds, at 16, 24 and 32 px.
QIcon iconeFecharClaro();
/// The program's widget style: Fusion, with passwords masked by asterisks
/// as in the ERP's own login. Owned by whoever installs it (the application).
QStyle* estiloPrograma();
/// 'area' filled with 'cor' and the program's name faintly in the middle.
void pintarFundoPrincipal(QPainter& g, const QRect& area, const QColor& cor);

}  // namespace nmp::ui
