/*
 * Turns the codes of staged orders into the texts and row colours the orders screen shows, and
 * supplies its filter choices and the filters each operation presets. Most lookups go through
 * procurar, a linear scan of a code-to-text table that yields an empty string for an absent code,
 * so unknown codes read as blank instead of failing. Marketplace words come from the
 * TTracosMarketplace passed in, while the ERP's own lists are function-local statics built on
 * first call and returned by reference. An outcome counts as success by two lists: texts it must
 * equal exactly and texts it only has to contain.
 */
#include "orders/core/ExibicaoPedidos.h"

#include "platform/Texto.h"

#include <algorithm>
#include <utility>

namespace nmp::orders {

namespace {

// Scans in table order and the first pair whose key equals 'chave' wins, so a repeated key keeps
// its first text; the empty result is what every caller reads as unknown.
std::string procurar(const TTextos& tabela, const std::string& chave)
{
    for (const auto& [k, v] : tabela)
        if (chave == k) return v;
    return {};
}

std::string maiusculas(std::string s)
{
    // Each byte goes through unsigned char before toupper, since a negative char argument is
    // undefined; the change is byte by byte, so a multibyte character is never upper-cased as a
    // whole.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Outcomes that count as success only when the whole text equals one of these; CorPedido trims
// before asking, other callers must trim themselves.
const char* const kSucessosExatos[] = {
    "Pedido importado com sucesso.",
    "Rastreio atualizado com sucesso.",
    "Código de Classificação do Destinatário atualizado com sucesso.",
    "Dados da NFe enviados.",
    "Envio agendado.",
    "Rastreio atualizado com sucesso. Código de Classificação do Destinatário atualizado com sucesso.",
};

// Outcomes that count as success wherever these appear inside the text, so an outcome joining
// several messages, or "Status Etiqueta:" followed by any state, still passes.
const char* const kSucessosContidos[] = {
    "Dados do Cliente Atualizado.",
    "Solicitada a geração do código de rastreio. Processando.",
    "Código de Classificação do Destinatário atualizado com sucesso.",
    "Status Etiqueta:",
};

}  // namespace

const TTextos& TextosEtiquetaERP()
{
    static const TTextos r = {
        {"NEW", "Novo"},          {"PROCESSING", "Processando"}, {"CANT_PRINT", "Sem Impressão"},
        {"REQUESTED", "Solicitado"}, {"FAILED", "Falhou"},
    };
    return r;
}

std::string StatusECommerceBR(const std::string& pStatus, const TTracosMarketplace& tracos)
{
    // The exact-case table is tried first; only when it has nothing is the status upper-cased for
    // the second table, so a status sent as "paid" can still match a key "PAID".
    if (std::string t = procurar(tracos.textosStatus, pStatus); !t.empty()) return t;
    return procurar(tracos.textosStatusMaiusculas, maiusculas(pStatus));
}

std::string EtiqTipoDesc(const std::string& tipo)
{
    if (tipo == "ZPL") return "ZPL";
    if (tipo == "ZPLI") return "ZPL com Itens";
    if (tipo == "PDF") return "PDF";
    return {};
}

std::string EtiqStatusDesc(const TTracosMarketplace& tracos, const std::string& status, bool etiquetaGravada)
{
    // An empty etiquetaPronta means the marketplace has no ready state, so nothing can match it; a
    // match overrides the table and reads by whether the label is stored.
    if (!tracos.etiquetaPronta.empty() && status == tracos.etiquetaPronta) return etiquetaGravada ? "Pronto" : "Baixar";
    return procurar(tracos.textosEtiqueta, status);
}

std::string LogisticStatusDesc(const TTracosMarketplace& tracos, const std::string& codigo)
{
    return procurar(tracos.textosLogistica, codigo);
}

std::string MotivoCancelamentoDesc(const TTracosMarketplace& tracos, const std::string& motivo)
{
    return procurar(tracos.textosMotivoCancelamento, motivo);
}

std::string NotaFiscalExibida(const std::string& chaveNFe, const std::string& nfe)
{
    // In a 44-digit key the invoice number is the nine digits from the 26th.
    if (chaveNFe.empty()) return nfe;
    // For a 44-character key substr(25, 9) takes characters 26 to 34; a non-empty key of 25
    // characters or fewer yields an empty string, not the ERP's number.
    return chaveNFe.size() > 25 ? chaveNFe.substr(25, 9) : std::string();
}

bool ResultadoDeSucesso(const std::string& resultado)
{
    for (const char* s : kSucessosExatos)
        if (resultado == s) return true;
    for (const char* s : kSucessosContidos)
        if (resultado.find(s) != std::string::npos) return true;
    return false;
}

TCorPedido CorPedido(const std::string& resultado, const std::string& numPedVenda, const std::string& statusEcommerce)
{
    // The marketplace state decides first: cancelled paints as error and completed as complete,
    // whatever the outcome text says.
    if (statusEcommerce == "CANCELLED") return TCorPedido::Erro;
    if (statusEcommerce == "COMPLETED") return TCorPedido::Completo;
    const std::string r = texto::trim(resultado);
    const bool falhou = !r.empty() && !ResultadoDeSucesso(r);
    // A NUM_PEDVENDA_PE with no "EC" in it, such as "SKUINV", marks an order set aside; an empty
    // one means not yet written and stays normal.
    const bool naoGravado = !numPedVenda.empty() && numPedVenda.find("EC") == std::string::npos;
    return falhou || naoGravado ? TCorPedido::Erro : TCorPedido::Normal;
}

const std::vector<TOpcaoFiltro>& OpcoesStatusEcom(const TTracosMarketplace& tracos) { return tracos.opcoesStatus; }

std::vector<TOpcaoFiltro> OpcoesStatusLogistica(const TTracosMarketplace& tracos)
{
    // "*" is the any value; the marketplace's states follow in its table order, with the text
    // shown first and the code second.
    std::vector<TOpcaoFiltro> r = {{"Todos", "*"}};
    for (const auto& [codigo, texto] : tracos.textosLogistica) r.push_back({texto, codigo});
    return r;
}

const std::vector<TOpcaoFiltro>& OpcoesSituacaoKVR()
{
    static const std::vector<TOpcaoFiltro> r = {
        {"Todos", "*"},    {"Não programado", "N"}, {"Programado", "P"}, {"Liberado", "L"},  {"Faturado", "F"},
        {"Bloqueado", "B"}, {"Cancelado", "C"},     {"Devolvido", "D"},  {"Estoque", "E"}, {"Reservado", "R"},
    };
    return r;
}

const std::vector<TOpcaoFiltro>& OpcoesTipoEtiqueta()
{
    static const std::vector<TOpcaoFiltro> r = {{"Todos", "*"}, {"PDF", "PDF"}, {"ZPL", "ZPL"}, {"ZPL com Itens", "ZPLI"}};
    return r;
}

const std::vector<std::string>& OpcoesStatusEtiqueta()
{
    static const std::vector<std::string> r = {"Todos",  "Novo",          "Processando", "Baixar",
                                               "Pronto", "Sem Impressão", "Falhou",      "Solicitado"};
    return r;
}

const std::vector<std::string>& OpcoesNFeEnviada()
{
    static const std::vector<std::string> r = {"Todos", "Sim", "Não"};
    return r;
}

TPresetOperacao PresetOperacao(const std::string& operacao, const TTracosMarketplace& tracos)
{
    TPresetOperacao p{"Todos", "*", false, operacao != kFiltrarPedidos};
    if (operacao == "Enviar Dados NFe") {
        p.nfeEnviada = "Não";
        p.situacaoKVR = "F";
        p.nfeEnviadaHabilitado = true;
    } else if (operacao == "Gerar Rastreio") {
        p.nfeEnviada = "Sim";
    } else if (operacao == "Atualizar Rastreio" && tracos.rastreioAposNFe) {
        p.nfeEnviada = "Sim";
    }
    return p;
}

bool TipoEtiquetaAceito(const std::string& operacao, const TTracosMarketplace& tracos, const std::string& tipo)
{
    // Any other operation, or a marketplace listing no types, accepts every type; otherwise the
    // type must equal one in the list.
    if (operacao != "Atualizar Rastreio" || tracos.tiposEtiquetaRastreio.empty()) return true;
    const auto& aceitos = tracos.tiposEtiquetaRastreio;
    return std::find(aceitos.begin(), aceitos.end(), tipo) != aceitos.end();
}

}  // namespace nmp::orders
