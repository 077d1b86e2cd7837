/*
 * Turns a PDF shipping label into a ZPL label with the invoice's item list. ItensEtiqueta reads
 * the summed items of a staged row, and ConfiguracaoConversor builds the converter's JSON settings
 * from them. ConverterComItens finds the program with ProgramaConversor, runs it in the labels
 * folder with those settings as one Base64 argument, and reads back the .zpl it wrote. The item
 * count sets the result's type: up to kMaxItensEtiqueta lines give "ZPLI" with the list, and more
 * give "ZPL" without it. Each failure along the way is raised as a runtime_error that names the
 * .zpl that was not produced.
 */
#include "fulfilment/core/Conversor.h"

#include "fulfilment/core/NotaFiscal.h"
#include "platform/Programa.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace nmp::fulfilment {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNomeConversor = "norvikmp-pdf2zpl";

// The row and profile are bound, not spliced.
constexpr const char* kSqlItens =
    "SELECT SUM(I.QTDE_SA) QTDE_SA, P.CODIGO_PI AS SKU, I.DESC_SA AS DESCRICAO\n"
    "FROM NOTASAI N\n"
    "INNER JOIN ITENSNS I ON I.FILIAL_SA = N.FILIAL_NS AND I.DOCTO_SA = N.DOCTO_NS AND I.SERIE_SA = N.SERIE_NS\n"
    "INNER JOIN PROD_ITEM_ESTOQUE P ON P.ID_PI = I.ID_PROD_ITEM_ESTOQUE_SA\n"
    "WHERE N.CHAVE_NFE_NS = (\n"
    "    SELECT FIRST 1 E.CHAVE_NFE_PE FROM E_PEDIDOS E WHERE E.ID_PE = :ID_PE AND E.ID_PERFIL_INTEGRACAO_PE = :PERFIL\n"
    ")\n"
    "GROUP BY  P.CODIGO_PI, I.DESC_SA";

}  // namespace

// Runs one read-only transaction. The inner SELECT FIRST 1 takes the invoice key stored on the
// staged row, and the outer query sums QTDE_SA per SKU and description of that invoice's items, so
// two invoice lines of the same product come out as one item. A row with no key, or a key that
// matches no invoice, gives an empty list.
std::vector<TItemEtiqueta> ItensEtiqueta(db::Attachment& att, std::int64_t idPedido, std::int32_t perfil)
{
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, kSqlItens, &tr);
    q.bind("ID_PE", idPedido).bind("PERFIL", perfil);
    std::vector<TItemEtiqueta> r;
    for (const auto& l : q.query(tr))
        r.push_back({l["QTDE_SA"].asDouble(), l["SKU"].asString(), l["DESCRICAO"].asString()});
    return r;
}

// With at most kMaxItensEtiqueta items, "produtos" gets the three columns and one line per item.
// With more, it keeps only the layout values and maxitens. Example: six items skip the block, and
// ConverterComItens then tags the result "ZPL".
Json ConfiguracaoConversor(const std::string& nome, const std::vector<TItemEtiqueta>& itens)
{
    Json produtos = {{"fontsize", 18}, {"margin_top", 30}, {"line_height", 25}, {"header", true},
                     {"maxitens", kMaxItensEtiqueta}};
    // This must stay the same bound as the type choice in ConverterComItens, since both decide
    // whether the list is printed.
    if (itens.size() <= kMaxItensEtiqueta) {
        produtos["columns"] = Json::array({Json{{"text", "."}, {"left", 20}, {"name", "space"}},
                                           Json{{"text", "QTDE"}, {"left", 40}, {"name", "quantidade"}},
                                           Json{{"text", "PRODUTO"}, {"left", 100}, {"name", "produto"}}});
        Json linhas = Json::array();
        // The JSON writer escapes the description's quotes and control characters.
        for (const auto& i : itens)
            linhas.push_back({{"space", ""}, {"quantidade", i.Quantidade}, {"produto", i.Sku + " - " + i.Descricao}});
        produtos["itens"] = linhas;
    }
    // The file names are relative. They resolve in the labels folder because ConverterComItens
    // starts the process with that folder as its working directory.
    return Json{{"file", {{"from", nome + ".pdf"}, {"to", nome + ".zpl"}}},
                {"zpl",
                 {{"blackness", 51},
                  {"rotate", "N"},
                  {"scale", 2.5},
                  {"canvas_scale", {{"width", 1.1}, {"height", 1.2}}}}},
                {"produtos", produtos}};
}

// Returns an empty string when neither place has the program, and ConverterComItens treats that as
// a missing converter.
std::string ProgramaConversor()
{
    // Beside the running program first (the build and an installation lay
    // it out so), then the PATH.
    const QStringList pastas = {QString::fromStdString(platform::pastaDoPrograma().string())};
    QString p = QStandardPaths::findExecutable(kNomeConversor, pastas);
    if (p.isEmpty()) p = QStandardPaths::findExecutable(kNomeConversor);
    return p.toStdString();
}

TEtiquetaConvertida ConverterComItens(const fs::path& pasta, const std::string& nome,
                                      const std::vector<TItemEtiqueta>& itens, int segundos)
{
    // A converter that is missing, fails or runs out of time leaves no
    // label: each is told as the missing output, with the reason after it.
    const fs::path saida = pasta / (nome + ".zpl");
    // Every failure message first names the .zpl that was not produced and then gives the specific
    // reason.
    auto semSaida = [&](const std::string& motivo) {
        return std::runtime_error("Não foi encontrado o arquivo \"" + saida.string() + "\". " + motivo);
    };
    // An output left by an earlier run must not pass for this one's.
    std::error_code ec;
    // The error_code overload keeps a missing file, the usual case, from throwing.
    fs::remove(saida, ec);
    const std::string programa = ProgramaConversor();
    if (programa.empty())
        throw semSaida(std::string("O conversor de etiquetas (") + kNomeConversor + ") não foi encontrado.");

    // The settings are Base64-encoded, so the JSON travels as one plain ASCII argument whatever
    // quotes or line breaks the descriptions hold.
    const std::string configuracao = ConfiguracaoConversor(nome, itens).dump();
    QProcess processo;
    processo.setWorkingDirectory(QString::fromStdString(pasta.string()));
    // Standard output and standard error are merged, so the single readAll below gets whatever the
    // converter printed on either.
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(QString::fromStdString(programa),
                   {QString::fromLatin1(QByteArray::fromStdString(configuracao).toBase64())});
    // Starting gets its own ten seconds, apart from the run limit in 'segundos'.
    if (!processo.waitForStarted(10000))
        throw semSaida("Não foi possível iniciar o conversor de etiquetas: " + processo.errorString().toStdString());
    // Example: segundos 60 waits up to 60000 ms. On a timeout the process is killed and given five
    // seconds to end, and any partial .zpl is removed so it cannot pass for a finished label.
    if (!processo.waitForFinished(segundos * 1000)) {
        processo.kill();
        processo.waitForFinished(5000);
        fs::remove(saida, ec);
        throw semSaida("O conversor de etiquetas não terminou em " + std::to_string(segundos) + " s.");
    }
    // What the converter said, kept short: the outcome field of a row is not a log.
    const std::string mensagens = QString::fromUtf8(processo.readAll()).trimmed().left(300).toStdString();
    // Success needs all three conditions: a normal exit, exit code 0 and the .zpl present.
    // Otherwise the file is removed, and the converter's own output, when it printed any, becomes
    // the reason.
    if (processo.exitStatus() != QProcess::NormalExit || processo.exitCode() != 0 || !fs::exists(saida)) {
        fs::remove(saida, ec);
        throw semSaida(mensagens.empty() ? "O conversor de etiquetas falhou." : mensagens);
    }
    TEtiquetaConvertida r;
    // LerArquivo throws if the file cannot be opened at this point.
    r.Zpl = LerArquivo(saida);
    // Past kMaxItensEtiqueta items the list was left out of the settings, hence plain "ZPL".
    r.Tipo = itens.size() > kMaxItensEtiqueta ? "ZPL" : "ZPLI";
    return r;
}

}  // namespace nmp::fulfilment
