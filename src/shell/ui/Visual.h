#pragma once
// The program's own pictures, drawn rather than shipped: its icon (the mark
// of the login window), the light close cross of the login window's dark
// band, and the main window's background with the program's name.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

class QStyle;

namespace nmp::ui {

/// Window and taskbar icon.
QIcon iconePrograma();
/// A white cross for dark backgrounds.
QIcon iconeFecharClaro();
/// The program's widget style: Fusion, with passwords masked by asterisks
/// as in the ERP's own login. Owned by whoever installs it (the application).
QStyle* estiloPrograma();
/// 'tamanho' filled with 'cor' and the program's name faintly in the middle.
QPixmap fundoPrincipal(const QSize& tamanho, const QColor& cor);

}  // namespace nmp::ui
