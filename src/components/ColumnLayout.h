#pragma once
// Column layouts of the screens' grids, saved when a screen closes and
// restored when it opens again: the order, width and visibility of each
// column, per screen and grid.
//
// File: <base>/ConfigNorvikMP/<form>.<grid>.col, UTF-8 text, one line per
// column in the order the columns appear on screen:
//
//     # NorvikMP - layout de colunas (campo;largura;visível)
//     NUM_PEDIDO_PE;120;S
//     NOME_CLI_PE;240;S
//     EMAIL_CLI_PE;0;N
//
// "campo" names the column by the header's TDataSetModel::FieldNameRole
// (the field name), or by its title for other models; "largura" is in
// pixels, 0 keeping the grid's own width (hidden columns are written with
// 0); "visível" is "S" or "N". Lines starting with '#' and blank lines are
// skipped. Reading is lenient, so that a changed grid never keeps its
// screen from opening: unknown names and malformed lines are ignored, and
// columns the file does not name keep their order after the named ones.

#include <QString>

class QTableView;

namespace nmp::ui {

/// pastaBase + "/ConfigNorvikMP/" + formulario + "." + grade + ".col"
QString columnLayoutPath(const QString& pastaBase, const QString& formulario, const QString& grade);

/// Applies the layout in 'arquivo' to the grid's columns. False, with the
/// grid untouched, when the file does not exist or cannot be read.
bool loadColumnLayout(QTableView& grade, const QString& arquivo);

/// Writes the grid's layout, creating the folder when missing. False when
/// the file cannot be written (a screen that is closing has no one to tell).
bool saveColumnLayout(const QTableView& grade, const QString& arquivo);

}  // namespace nmp::ui
