/*
 * Turns a grid's contents into a CSV file or a printed table. Both are built from the same list of
 * visible columns in header order and from the rows of the grid's model in that model's row order.
 * exportarCsv gathers all the text in memory, then writes it in one go after a UTF-8 byte order
 * mark. imprimirGrade builds one HTML table and lays it out through QTextDocument.
 * visualizarImpressao hands imprimirGrade to a preview dialog, which calls it whenever it needs
 * pages.
 */
#include "components/ExportacaoGrade.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTableView>
#include <QTextDocument>

#include <vector>

namespace nmp::ui {

namespace {

// Logical columns in the order the operator sees them.
std::vector<int> colunasVisiveis(const QTableView& grade)
{
    // Walks visual positions 0..count-1 and maps each to its logical section, so a column the
    // operator dragged from third to first comes out first; hidden sections are dropped.
    std::vector<int> r;
    const QHeaderView* h = grade.horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logica = h->logicalIndex(v);
        if (!h->isSectionHidden(logica)) r.push_back(logica);
    }
    return r;
}

QString celula(const QAbstractItemModel& m, int linha, int coluna)
{
    return m.data(m.index(linha, coluna), Qt::DisplayRole).toString();
}

// Quotes only when needed: a;"b" becomes "a;""b""", while plain text passes unchanged, and line
// breaks inside the quotes keep a multi-line cell in one field.
QString campoCsv(QString t)
{
    if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) ||
        t.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return t;
}

}  // namespace

bool exportarCsv(const QTableView& grade, const QString& arquivo)
{
    const QAbstractItemModel* m = grade.model();
    if (!m) return false;
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const auto colunas = colunasVisiveis(grade);
    QString texto;
    // Writes one record: 'valor' gives the text of a logical column, so the same loop serves the
    // header line and every data row, each ending in CRLF.
    auto linha = [&](auto valor) {
        QStringList campos;
        for (int c : colunas) campos << campoCsv(valor(c));
        texto += campos.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    };
    linha([&](int c) { return m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().trimmed(); });
    for (int r = 0; r < m->rowCount(); ++r) linha([&](int c) { return celula(*m, r, c); });
    // The byte order mark tells a spreadsheet the text is UTF-8.
    QByteArray dados("\xEF\xBB\xBF");
    dados += texto.toUtf8();
    // True only when every byte was written and the flush succeeded; a short write returns false.
    return f.write(dados) == dados.size() && f.flush();
}

void imprimirGrade(const QTableView& grade, const QString& titulo, QPrinter& impressora)
{
    const QAbstractItemModel* m = grade.model();
    if (!m) return;
    const auto colunas = colunasVisiveis(grade);
    QString html = QStringLiteral("<html><body style='font-family: sans-serif; font-size: 7pt;'>");
    html += QStringLiteral("<h3>%1</h3><p>Impresso em %2 - %3 registro(s)</p>")
                .arg(titulo.toHtmlEscaped(), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")))
                .arg(m->rowCount());
    html += QStringLiteral("<table border='1' cellspacing='0' cellpadding='2' width='100%'><tr>");
    for (int c : colunas)
        html += QStringLiteral("<th bgcolor='#dde4ec'>%1</th>")
                    .arg(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().trimmed().toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int r = 0; r < m->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c : colunas) {
            // Cells the model reports as right-aligned (TDataSetModel does so for numeric fields)
            // keep that alignment on paper.
            const bool direita = (m->data(m->index(r, c), Qt::TextAlignmentRole).toInt() & Qt::AlignRight) != 0;
            html += QStringLiteral("<td%1>%2</td>")
                        .arg(direita ? QStringLiteral(" align='right'") : QString(), celula(*m, r, c).toHtmlEscaped());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    QTextDocument doc;
    doc.setHtml(html);
    // Landscape is set here as well, since a caller may pass a printer of its own.
    impressora.setPageOrientation(QPageLayout::Landscape);
    doc.print(&impressora);
}

void visualizarImpressao(const QTableView& grade, const QString& titulo, QWidget* pai)
{
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog previa(&impressora, pai);
    previa.setWindowTitle(QStringLiteral("Visualizar Impressão - ") + titulo);
    // The lambda holds grade and titulo by reference, which holds because exec() is modal and
    // returns before this function does.
    QObject::connect(&previa, &QPrintPreviewDialog::paintRequested,
                     [&](QPrinter* p) { imprimirGrade(grade, titulo, *p); });
    previa.exec();
}

}  // namespace nmp::ui
