// SkyHub: the gateway session, the request preset and the order download
// (the order queue, read one entry at a time; each entry is staged unless
// it already was, and removed from the queue).

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "orders/core/Pedidos.h"

#include <set>

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;
using engine::THttpResp;

http::TRequisicao postGateway(const std::string& url)
{
    http::TRequisicao req;
    req.metodo = "POST";
    req.url = url;
    req.tempoRespostaMs = 5000;
    req.cabecalhos = {{"Accept", "text/html,application/json"},
                      {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"},
                      {"Content-Type", "application/x-www-form-urlencoded"}};
    return req;
}

}  // namespace

std::string TSkyHub::GatewayLoginSkyHub(const std::string& chave, const std::string& usuario, const std::string& senha)
{
    auto req = postGateway(motor_.servicos().urlWeb + "/skyhub/index.php/login/login");
    req.corpo = http::formulario({{"key", chave}, {"usuario", usuario}, {"senha", senha}});
    return motor_.Cliente(engine::TParteHttp::GatewaySkyHub).enviar(req).corpo;
}

std::string TSkyHub::GatewayAlterarSenhaSkyHub(const std::string& novaSenha)
{
    auto req = postGateway(motor_.servicos().urlWeb + "/skyhub/index.php/login/alterarSenha?pid=" +
                           http::codificarUrl(getTokenSkyHub()));
    req.corpo = http::formulario({{"novaSenha", novaSenha}, {"confirmaSenha", novaSenha}});
    return motor_.Cliente(engine::TParteHttp::GatewaySkyHub).enviar(req).corpo;
}

std::string TSkyHub::GatewayEnviarImagemSkyHub(const std::string& jpeg)
{
    auto req = postGateway(motor_.servicos().urlWeb + "/skyhub/index.php/imagem/enviar?pid=" +
                           http::codificarUrl(getTokenSkyHub()));
    req.cabecalhos.pop_back();  // the multipart form sets its own content type
    req.multipart.push_back({"imagem", "imagem.jpg", "image/jpeg", jpeg});
    return motor_.Cliente(engine::TParteHttp::GatewaySkyHub).enviar(req).corpo;
}

TResultado<void> TSkyHub::GerarTokenSkyHub()
{
    const engine::TConfigServicos& s = motor_.servicos();
    std::string resposta = GatewayLoginSkyHub(s.skyhubChaveGerente, s.skyhubUsuario, s.skyhubSenha);
    if (resposta.empty()) return TFalha{"Falha ao conectar com o servidor."};
    Json j = Json::parse(resposta, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return TFalha{"Falha ao conectar com o servidor."};
    try {
        if (!engine::sucessoJson(j)) return TFalha{engine::exigirTexto(j, "message")};
        token_ = engine::exigirTexto(j, "token");
    } catch (const std::exception& e) {
        return TFalha{e.what()};
    }
    return {};
}

std::string TSkyHub::getTokenSkyHub()
{
    // The gateway refuses the empty token that a failure leaves, with its
    // own message; the cause of the failure is in the logs.
    if (token_.empty())
        if (auto r = GerarTokenSkyHub(); !r) motor_.AddLogAmbos("getTokenSkyHub erro:" + r.falha().texto);
    return token_;
}

std::string TSkyHub::AltSenhaSkyHub(const std::string& novaSenha, const std::string&)
{
    return GatewayAlterarSenhaSkyHub(novaSenha);
}

http::TRequisicao TSkyHub::ConfigConexaoHttpSkyHub(THttpRequestMethod metodo) const
{
    http::TRequisicao req = motor_.ConfigConexaoHttpShopee(metodo);
    const engine::TConfigServicos& s = motor_.servicos();
    req.tempoRespostaMs = 30000;
    req.cabecalhos.emplace_back("X-User-Email", s.skyhubEmail);
    req.cabecalhos.emplace_back("x-Api-Key", s.skyhubApiKey);
    req.cabecalhos.emplace_back("x-accountmanager-key", s.skyhubChaveGerente);
    return req;
}

engine::THttpResp TSkyHub::HttpRequestSkyHub(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq)
{
    http::TRequisicao req = ConfigConexaoHttpSkyHub(metodo);
    req.url = uri;
    return motor_.HttpRequestMarketplace(engine::TParteHttp::SkyHub, metodo, std::move(req), streamReq,
                                         [](long status) { return status == 400; });
}

namespace {

using orders::TFalhaPagina;

// The order queue, one entry a page: each entry is staged unless it already
// was, then removed from the queue. An entry that cannot be removed would
// come back forever: the queue is read until it is empty, an entry has no
// code, or one comes back.
class TFilaPedidosSkyHub : public orders::IFonteDownload {
public:
    explicit TFilaPedidosSkyHub(TSkyHub& skyhub) : skyhub_(skyhub) {}

    orders::TPlanoDownload Plano() const override
    {
        orders::TPlanoDownload p;
        p.Fila = true;
        p.FalhaLancada = true;
        return p;
    }

    orders::TPaginaDownload Pagina(const orders::TJanela&, const std::string& cursor) override
    {
        const std::string erro = "Erro ao ler a fila de pedidos da SkyHub: ";
        // A read of the queue from its head forgets what an earlier one removed.
        if (cursor.empty()) lidos_.clear();
        std::string corpo;
        engine::THttpResp r;
        try {
            r = skyhub_.HttpRequestSkyHub(THttpRequestMethod::hmGet, skyhub_.EndPoint() + "/queues/orders", corpo);
        } catch (const http::ErroHttp& e) {
            // The operator is told what failed; the server's words follow.
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + e.what());
        } catch (const http::ErroTransporte& e) {
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + e.what());
        }
        if (!r.RespStr.empty()) throw TFalhaPagina(TFalhaPagina::TTipo::Resposta, erro + r.RespStr);
        orders::TPaginaDownload p;
        // An empty queue answers 204; an empty body with any other status is
        // a reply that was lost, not the end of the queue.
        if (corpo.empty() && r.StatusCode == 204) return p;
        if (corpo.empty())
            throw TFalhaPagina(TFalhaPagina::TTipo::Resposta,
                               erro + "resposta vazia do servidor (HTTP " + std::to_string(r.StatusCode) + ").");
        Json j = Json::parse(corpo, nullptr, false);
        if (j.is_discarded()) throw TFalhaPagina(TFalhaPagina::TTipo::Ilegivel, erro + "resposta inválida do servidor.");
        const std::string codigo = j.is_object() ? textoJson(valorJson(j, {"code"})) : std::string();
        if (!codigo.empty() && lidos_.count(codigo))
            throw TFalhaPagina(TFalhaPagina::TTipo::Parada, "Fila de pedidos da SkyHub: o pedido " + codigo +
                                                                " voltou à fila depois de removido; a leitura foi "
                                                                "interrompida.");
        if (codigo.empty())
            throw TFalhaPagina(TFalhaPagina::TTipo::Parada,
                               "Fila de pedidos da SkyHub: entrada sem código; a leitura foi interrompida.");
        p.Elementos.push_back({codigo, {}, std::move(j), corpo});
        p.Proxima = std::to_string(lidos_.size() + 1);
        return p;
    }

    orders::TLeitura Ler(const orders::TElementoLista& el) override
    {
        const Json& j = el.Resumo;
        orders::TLeitura l;
        l.Tipo = orders::TLeitura::TTipo::Lido;
        orders::TEPedido& p = l.Lido.Pedido;
        p.Numero = el.Numero;
        p.DataEmissao = dataJson(valorJson(j, {"placed_at"}));
        p.ConteudoOrig = el.Texto;
        p.CnpjCpf = naoVazio(textoJson(valorJson(j, {"customer", "vat_number"})));
        p.Nome = naoVazio(textoJson(valorJson(j, {"customer", "name"})));
        p.Email = naoVazio(textoJson(valorJson(j, {"customer", "email"})));
        p.ValorTotal = numeroJson(valorJson(j, {"total_ordered"}));
        p.ValorReceber = p.ValorTotal;
        p.ValorDescto = numeroJson(valorJson(j, {"discount"}));
        p.CustoEntrega = numeroJson(valorJson(j, {"shipping_cost"}));
        if (const Json& lista = valorJson(j, {"items"}); lista.is_array())
            for (const auto& i : lista) {
                orders::TEPedidoItem it;
                it.CodProduto = textoJson(valorJson(i, {"id"}));
                it.Qtde = numeroJson(valorJson(i, {"qty"}));
                it.Preco = numeroJson(valorJson(i, {"special_price"}));
                it.PrecoOriginal = numeroJson(valorJson(i, {"original_price"}));
                l.Lido.Itens.push_back(std::move(it));
            }
        return l;
    }

    void Confirmar(const std::string& codigo) override
    {
        std::string corpo;
        engine::THttpResp r;
        const std::string erro = "Erro ao remover o pedido " + codigo + " da fila da SkyHub: ";
        try {
            r = skyhub_.HttpRequestSkyHub(THttpRequestMethod::hmDelete,
                                          skyhub_.EndPoint() + "/queues/orders/" + http::codificarUrl(codigo), corpo);
        } catch (const http::ErroHttp& e) {
            throw std::runtime_error(erro + e.what());
        } catch (const http::ErroTransporte& e) {
            throw std::runtime_error(erro + e.what());
        }
        if (!r.RespStr.empty()) throw std::runtime_error(erro + r.RespStr);
        lidos_.insert(codigo);
    }

private:
    TSkyHub& skyhub_;
    std::set<std::string> lidos_;
};

}  // namespace

std::unique_ptr<orders::IFonteDownload> TSkyHub::FontePedidos()
{
    getTokenSkyHub();
    return std::make_unique<TFilaPedidosSkyHub>(*this);
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TSkyHub::TracosMarketplace()
{
    // SkyHub's statuses and label states have no texts here, and only the
    // support account's clearing of labels is offered.
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        t.selecionar({"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas"},
                     {{"CANCELLED", "COMPLETED", "SHIPPED", "TO_CONFIRM_RECEIVE"}});
        t.operacoes = {"Limpar Etiqueta"};
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
