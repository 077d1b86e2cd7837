/*
 * Builds the orders screen's search from an operation's selection lines. Each filter in use
 * appends one AND line, and each value the operator gave is kept in a named parameter list that
 * preparar later binds. Label statuses and the NFe-sent choice add fixed SQL lines with no
 * parameter. SemFiltro applies the same "in use" rules to decide whether the search is
 * unrestricted.
 */
#include "orders/core/PesquisaPedidos.h"

namespace nmp::orders {

namespace {

// The label states of "Status Etiqueta" and the line each adds.
const std::pair<const char*, const char*> kLinhasEtiqueta[] = {
    {"Novo", " AND (ETIQ_STATUS_PE = 'NEW') "},
    {"Processando", " AND (ETIQ_STATUS_PE = 'PROCESSING') "},
    {"Pronto", " AND ((ETIQ_STATUS_PE = 'READY') AND (ETIQ_CONTEUDO_PE IS NOT NULL)) "},
    {"Baixar", " AND ((ETIQ_STATUS_PE = 'READY') AND (ETIQ_CONTEUDO_PE IS NULL)) "},
    {"Sem Impressão", " AND (ETIQ_STATUS_PE = 'CANT_PRINT') "},
    {"Falhou", " AND (ETIQ_STATUS_PE = 'FAILED') "},
    {"Solicitado", " AND (ETIQ_STATUS_PE = 'REQUESTED') "},
};

// A list filter is off when it is empty or "*". For example, situacaoKVR "*" adds no line.
bool emUso(const std::string& valorLista) { return !valorLista.empty() && valorLista != "*"; }

}  // namespace

bool SemFiltro(const TFiltrosPedidos& f)
{
    return f.pedido.empty() && f.pedidoKVR.empty() && f.numNFe.empty() && !f.de && !f.ate && f.nfeEnviada == "Todos" &&
           f.statusEtiqueta == "Todos" && f.statusEcom.empty() && !emUso(f.situacaoKVR) &&
           !emUso(f.statusLogistica) && !emUso(f.tipoEtiqueta);
}

TConsultaPedidos MontarPesquisa(const std::vector<std::string>& selecao, const TFiltrosPedidos& f)
{
    TConsultaPedidos c;
    std::vector<std::string> l = selecao;
    // Each line and its parameter are pushed together, so a parameter exists only when its line is
    // in the SQL.
    auto filtro = [&](const char* linha, const char* nome, db::Value valor) {
        l.emplace_back(linha);
        c.parametros.emplace_back(nome, std::move(valor));
    };
    if (!f.pedido.empty()) filtro(" AND NUM_PEDIDO_PE = :PEDIDO", "PEDIDO", f.pedido);
    if (!f.pedidoKVR.empty()) filtro(" AND NUM_PEDVENDA_PE = :PEDIDOKVR", "PEDIDOKVR", f.pedidoKVR);
    if (f.de) filtro(" AND DATA_EMISSAO_PE >= :DATAINI ", "DATAINI", db::Timestamp::fromDate(*f.de));
    // The end date runs through 23:59:59, so the whole last day is included: with ate on the 10th,
    // an order issued at 18:00 that day matches.
    if (f.ate) filtro(" AND DATA_EMISSAO_PE <= :DATAFIM ", "DATAFIM", db::Timestamp{*f.ate, db::Time{23, 59, 59, 0}});
    if (f.nfeEnviada == "Sim") l.emplace_back(" AND (NF_ENVIADA_PE = 'S')");
    if (f.nfeEnviada == "Não") l.emplace_back(" AND ((NF_ENVIADA_PE is null) or (NF_ENVIADA_PE = 'N'))");
    // This compares the first sale note (type 'V') linked to the staged row's ERP order with the
    // number given.
    if (!f.numNFe.empty())
        filtro(" AND (SELECT FIRST 1 N.DOCTO_NS NFE FROM NOTASAI_PEDVEND NP INNER JOIN NOTASAI N ON N.DOCTO_NS = "
               "NP.NUMNOTA_NP AND N.SERIE_NS = NP.SERIENOTA_NP AND N.FILIAL_NS = NP.FILIAL_NP AND N.TPNOTA_NS = 'V' "
               "WHERE NP.NUMPED_NP = E.NUM_PEDVENDA_PE) = :NFE",
               "NFE", f.numNFe);
    for (const auto& [texto, linha] : kLinhasEtiqueta)
        if (f.statusEtiqueta == texto) l.emplace_back(linha);
    if (!f.statusEcom.empty()) filtro(" AND (STATUS_ECOMMERCE_PE = :STATUSECOM) ", "STATUSECOM", f.statusEcom);
    if (emUso(f.situacaoKVR))
        filtro(" AND ( (SELECT * FROM SITUACAO_PEDIDO(E.NUM_PEDVENDA_PE) ) = :SITKVR) ", "SITKVR", f.situacaoKVR);
    if (emUso(f.statusLogistica))
        filtro(" AND (LOGISTIC_STATUS_PE = :LOGISTICA) ", "LOGISTICA", f.statusLogistica);
    if (emUso(f.tipoEtiqueta)) filtro(" AND (ETIQ_TIPO_PE = :TIPOETIQ) ", "TIPOETIQ", f.tipoEtiqueta);
    // Each line ends with a newline, so lines are never glued together.
    for (const auto& s : l) c.sql += s + "\n";
    return c;
}

db::Statement TConsultaPedidos::preparar(db::Attachment& att, db::Transaction& tr) const
{
    db::Statement st(att, sql, &tr);
    for (const auto& [nome, valor] : parametros) st.bind(nome, valor);
    return st;
}

}  // namespace nmp::orders
