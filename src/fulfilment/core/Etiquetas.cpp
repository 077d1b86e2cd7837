/*
 * Handles labels over the caller's rows. It tells whether a row holds label bytes and what its
 * status is, and it repairs a "NEW" status on a row that already holds a label. It stores a
 * downloaded label as it came or, for "PDF_ITENS", saves the PDF in EtiqMP, converts it with the
 * invoice's items and stores the ZPL.
 */
#include "fulfilment/core/Etiquetas.h"

#include "fulfilment/core/Conversor.h"
#include "fulfilment/core/NotaFiscal.h"

namespace nmp::fulfilment {

bool EtiquetaGuardada(const TPedidosPosVenda& p, int row)
{
    // Rows loaded without the content column count as holding no label.
    if (p.Linhas().fieldIndex("ETIQ_CONTEUDO_PE") < 0) return false;
    const db::Value& v = p.Linhas().value(row, "ETIQ_CONTEUDO_PE");
    return !v.isNull() && !v.asBytes().empty();
}

std::string StatusEtiqueta(const TPedidosPosVenda& p, int row)
{
    std::string s = p.Texto(row, "ETIQ_STATUS_PE");
    return s.empty() ? "NEW" : s;
}

bool CorrigirStatusEtiqueta(TPedidosPosVenda& p, int row)
{
    if (StatusEtiqueta(p, row) != "NEW" || !EtiquetaGuardada(p, row)) return false;
    const std::string t = "Status Etiqueta Corrigido: " + p.Numero(row);
    p.LogThread(t);
    p.LogErro(t);
    p.Gravar(row, {{"ETIQ_STATUS_PE", db::Value("READY")}});
    return true;
}

void GravarEtiquetaBaixada(TPedidosPosVenda& p, int row, const TEtiquetaBaixada& e)
{
    p.LogErro("TipoEtiq: " + e.tipoPerfil);
    if (e.tipoPerfil != kEtiquetaPdfItens) {
        GravarEtiqueta(p, row, e.conteudo, e.tipo);
        return;
    }
    const auto pasta = PastaEtiquetas(p.dm());
    GravarArquivo(pasta / (e.nome + ".pdf"), e.conteudo);
    const auto itens = ItensEtiqueta(p.dm().fdConKVR(), p.Id(row), e.perfil);
    // A failed conversion throws here, after the PDF is written but before GravarEtiqueta, so the
    // stored label is left as it was.
    const TEtiquetaConvertida zpl = ConverterComItens(pasta, e.nome, itens, e.segundosConversor);
    GravarEtiqueta(p, row, zpl.Zpl, zpl.Tipo);
}

}  // namespace nmp::fulfilment
