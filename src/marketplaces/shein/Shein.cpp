// Shein: the token, its listing rules and the order download.

#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

constexpr int kDiasJanelaShein = 2;
// Shein reads its bounds in its own zone, 11 hours ahead of the sellers' local time.
constexpr std::int64_t kAvancoShein = 11 * 3600;
constexpr const char* kTamanhoPaginaShein = "30";

}  // namespace

engine::TTracosListagem TShein::TracosListagem() const
{
    engine::TTracosListagem t;
    t.CompletaGradePorProduto = true;
    t.CoresETamanhosProprios = true;
    return t;
}

TResultado<void> TShein::GerarTokenShein()
{
    engine::TIntegracao::TPedidoToken pedido;
    pedido.registroAntes = "Gerar Token Shein";
    pedido.ler = [this](const Json&) { token_ = motor_.TokenNorvik(); };
    return motor_.TokenMarketplace(pedido);
}

std::string TShein::getTokenShein()
{
    if (token_.empty() || engine::expirado(motor_.ExpiraTokenNorvik())) {
        const auto r = GerarTokenShein();
        motor_.AddLogFile("getTokenShein:" + r.erro());
        return motor_.TokenOuFalha("getTokenShein", r, false, token_);
    }
    return token_;
}

void TShein::BaixarPedidos()
{
    // On a screen a token failure stops here, before anything is asked for.
    getTokenShein();
    BaixarPedidosShein();
}

void TShein::BaixarPedidosShein()
{
    for (;;) {
        const engine::TDataHora& marca = motor_.Marcas().Pedidos;
        if (marcaVazia(marca)) {
            motor_.Avisar("Pedidos", mensagemMarcaVazia("na Shein"));
            motor_.DownloadIncompleto(mensagemMarcaVazia("na Shein"));
            return;
        }
        const db::Timestamp inicio = *marca;
        // Whole seconds: the mark is then exactly the bound that was sent.
        db::Timestamp agora = db::Timestamp::now();
        agora.time.fraction = 0;
        db::Timestamp fim = inicio.addDays(kDiasJanelaShein);
        const bool ultima = agora <= fim;
        if (ultima) fim = agora;
        if (fim <= inicio) return;
        int semJson = 0;
        for (int pagina = 1;;) {
            if (tokenDaPagina(motor_, [&] { return getTokenShein(); }, "getTokenShein").empty()) {
                motor_.DownloadIncompleto("Não foi possível obter o token da Shein (veja MPErrorLog.log).");
                return;
            }
            std::string corpo = Json{{"queryType", 2},
                                     {"startTime", textoData(inicio.addSeconds(kAvancoShein))},
                                     {"endTime", textoData(fim.addSeconds(kAvancoShein))},
                                     {"page", std::to_string(pagina)},
                                     {"pageSize", kTamanhoPaginaShein},
                                     {"orderStatus", "1"}}
                                    .dump();
            std::string resposta =
                motor_.HttpRequestAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI("pedido"), corpo).RespStr;
            Json j = Json::parse(resposta, nullptr, false);
            if (j.is_discarded()) {
                if (!motor_.RepetirPasso(semJson))
                    throw std::runtime_error("Erro ao buscar a lista de pedidos: resposta inválida do servidor.");
                continue;
            }
            semJson = 0;
            if (std::string msg = textoJson(valorJson(j, {"msg"})); msg != "OK")
                throw std::runtime_error("Erro ao buscar a lista de pedidos: " + msg);
            const Json& lista = valorJson(j, {"info", "orderList"});
            // "OK" without the list is no page: the mark must not pass it.
            if (!lista.is_array())
                throw std::runtime_error("Erro ao buscar a lista de pedidos: a resposta não traz a lista de pedidos.");
            if (lista.empty()) break;
            std::vector<std::string> numeros;
            for (const auto& o : lista)
                if (std::string n = textoJson(valorJson(o, {"orderNo"})); !n.empty()) numeros.push_back(std::move(n));
            incluirPedidosGateway(motor_, numeros);
            ++pagina;
        }
        motor_.AvancarMarcaPedidos(fim);
        if (ultima) return;
    }
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TShein::TracosMarketplace()
{
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        // Shein names its order states by number.
        t.textosStatus = {
            {"1", "Pendente"},         {"2", "A ser enviado"}, {"3", "A ser enviado pela SHEIN"},
            {"4", "Enviado"},          {"5", "Recebido"},      {"6", "Reembolso"},
            {"7", "A ser coletado pela SHEIN"}, {"8", "Perda relatada"}, {"9", "Rejeitado"},
        };
        t.opcoesStatus = {{"Pendente", "1"},
                          {"A ser enviado", "2"},
                          {"A ser coletado pela SHEIN", "7"},
                          {"A ser enviado pela SHEIN", "3"},
                          {"Enviado", "4"},
                          {"Recebido", "5"},
                          {"Reembolso", "6"},
                          {"Perda relatada", "8"},
                          {"Rejeitado", "9"}};
        t.etiquetaPronta = "READY";
        t.textosEtiqueta = orders::TextosEtiquetaERP();
        t.tiposEtiquetaRastreio = {"PDF_ITENS", "PDF"};
        // The invoice and the tracking are for pending orders ("1"), the
        // dispatch for those to be sent ("2").
        t.selecionar({"Enviar Dados NFe", "Atualizar Rastreio"}, {{"1"}, true});
        t.selecionar({"Agendar Envio"}, {{"2"}, true});
        t.rastreioAposNFe = true;
        t.operacoes = {"Enviar Dados NFe", "Atualizar Rastreio", "Agendar Envio", "Limpar Etiqueta"};
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
