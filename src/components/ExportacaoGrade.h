#pragma once
// What an operator does with a list on a grid besides reading it: print it
// (preview first) and export it to a spreadsheet. Both take the grid as it
// shows: its visible columns in their on-screen order, its rows in their
// on-screen order, each cell's text as the grid shows it.

#include <QString>

class QPrinter;
class QTableView;
class QWidget;

namespace nmp::ui {

/// Writes the grid to 'arquivo' as CSV for a Brazilian spreadsheet: UTF-8
/// with a byte order mark, ";" between fields, decimals with a comma as
/// shown, fields quoted when they hold ";", quotes or line breaks. False
/// when the file cannot be written.
bool exportarCsv(const QTableView& grade, const QString& arquivo);

/// Prints the grid with a title and the date of printing, landscape.
void imprimirGrade(const QTableView& grade, const QString& titulo, QPrinter& impressora);

/// Opens the print preview of the grid (modal); printing goes from there.
void visualizarImpressao(const QTableView& grade, const QString& titulo, QWidget* pai);

}  // namespace nmp::ui
