/*
 * Saves and restores a table view's column order, widths and visibility in a UTF-8 text file with
 * a '#' header and one "name;width;S|N" line per column. Columns are matched by the model's field
 * name, or by the display title when that is empty, compared case-folded. Loading applies lines in
 * file order, each matched column taking the next visual position. Saving writes columns in visual
 * order through QSaveFile, so the file is replaced only when commit succeeds.
 */
#include "components/ColumnLayout.h"

#include "components/TDataSetModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QSaveFile>
#include <QSet>
#include <QTableView>

namespace nmp::ui {

namespace {

const QString cabecalho = QStringLiteral("# NorvikMP - layout de colunas (campo;largura;visível)");

QString nomeDaColuna(const QAbstractItemModel& modelo, int coluna)
{
    const QString campo = modelo.headerData(coluna, Qt::Horizontal, TDataSetModel::FieldNameRole).toString();
    return campo.isEmpty() ? modelo.headerData(coluna, Qt::Horizontal, Qt::DisplayRole).toString() : campo;
}

}  // namespace

QString columnLayoutPath(const QString& pastaBase, const QString& formulario, const QString& grade)
{
    // For example, form "Pedidos" and grid "Itens" give
    // <pastaBase>/ConfigNorvikMP/Pedidos.Itens.col.
    return QDir(pastaBase).filePath(QStringLiteral("ConfigNorvikMP/") + formulario + '.' + grade + QStringLiteral(".col"));
}

bool loadColumnLayout(QTableView& grade, const QString& arquivo)
{
    QFile f(arquivo);
    const QAbstractItemModel* modelo = grade.model();
    if (!modelo || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QStringList linhas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));

    QHeaderView* titulos = grade.horizontalHeader();
    QHash<QString, int> porNome;
    // Walking from the last column down means that, when two columns share a name, insert leaves
    // the lowest index in the map.
    for (int c = modelo->columnCount() - 1; c >= 0; --c) porNome.insert(nomeDaColuna(*modelo, c).toCaseFolded(), c);

    QSet<int> aplicadas;
    int proxima = 0;
    for (const QString& bruta : linhas) {
        const QString linha = bruta.trimmed();
        if (linha.isEmpty() || linha.startsWith(QLatin1Char('#'))) continue;
        // Titles of other models may hold ';', so the two numbers are cut
        // from the right.
        const int p2 = linha.lastIndexOf(QLatin1Char(';'));
        const int p1 = p2 > 0 ? linha.lastIndexOf(QLatin1Char(';'), p2 - 1) : -1;
        // This skips lines with fewer than two ';' and lines whose name part is empty.
        if (p1 <= 0) continue;
        bool ok = false;
        const int largura = linha.mid(p1 + 1, p2 - p1 - 1).trimmed().toInt(&ok);
        const QString visivel = linha.mid(p2 + 1).trimmed().toUpper();
        if (!ok || largura < 0 || (visivel != QStringLiteral("S") && visivel != QStringLiteral("N"))) continue;
        const int coluna = porNome.value(linha.left(p1).trimmed().toCaseFolded(), -1);
        // If a column is named twice in the file, only its first line is applied.
        if (coluna < 0 || aplicadas.contains(coluna)) continue;
        aplicadas.insert(coluna);

        // Columns named in the file fill visual positions 0, 1, 2 in file order, and unnamed
        // columns follow them. For example, lines naming column 3 and then column 1 put 3 first
        // and 1 second.
        titulos->moveSection(titulos->visualIndex(coluna), proxima++);
        titulos->setSectionHidden(coluna, visivel == QStringLiteral("N"));
        // A width of 0, which saving writes for hidden columns, keeps the section's current size.
        if (largura > 0) titulos->resizeSection(coluna, largura);
    }
    return true;
}

bool saveColumnLayout(const QTableView& grade, const QString& arquivo)
{
    const QAbstractItemModel* modelo = grade.model();
    if (!modelo) return false;
    if (!QDir().mkpath(QFileInfo(arquivo).absolutePath())) return false;
    const QHeaderView* titulos = grade.horizontalHeader();

    QString texto = cabecalho + '\n';
    for (int v = 0; v < titulos->count(); ++v) {
        const int coluna = titulos->logicalIndex(v);
        const bool oculta = titulos->isSectionHidden(coluna);
        texto += nomeDaColuna(*modelo, coluna) + ';' + QString::number(oculta ? 0 : titulos->sectionSize(coluna)) +
                 ';' + (oculta ? 'N' : 'S') + '\n';
    }
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(texto.toUtf8());
    return f.commit();
}

}  // namespace nmp::ui
