// Order download: the dispatcher, the mark, the writing phase's selection
// and the marketplaces reached through the maker's gateway (Shopee, Shein,
// TikTok Shop).

#include "engine/Integracao.h"
#include "engine/http/ClienteHttp.h"
#include "orders/core/Pedidos.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdio>

namespace nmp::engine {

// Only inherits TdmPedidos's constructors; it is the type pedidosDe creates and stores on the
// engine.
struct TIntegracao::TPedidosMotor : orders::TdmPedidos {
    using orders::TdmPedidos::TdmPedidos;
};

namespace {

using orders::Json;
using orders::textoJson;
using orders::valorJson;

// Days per query window; a longer gap is read in several windows.
constexpr int kDiasJanelaShopee = 15;
constexpr int kDiasJanelaShein = 2;
// Shein reads its bounds in its own zone, 11 hours ahead of the sellers' local time.
constexpr std::int64_t kAvancoShein = 11 * 3600;
// Page sizes are sent as strings in the request bodies.
constexpr const char* kTamanhoPaginaShopee = "100";
constexpr const char* kTamanhoPaginaShein = "30";
constexpr const char* kTamanhoPaginaTiktok = "100";

// A window that keeps failing is not asked for forever: after this many
// attempts in a row the download ends and the mark stays where it was.
constexpr int kTentativasJanela = 3;
// A page whose reply is not JSON is asked for again this many times in all.
constexpr int kTentativasPagina = 3;

// Current UTC time cut to whole seconds by a text round trip.
db::Timestamp agoraUtc()
{
    return db::Timestamp::parse(
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
}

// Formats as "yyyy-mm-dd hh:mm:ss", the form the bounds and the log messages use.
std::string textoData(const db::Timestamp& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.date.year, t.date.month, t.date.day, t.time.hour,
                  t.time.minute, t.time.second);
    return buf;
}

// The ERP's screens write the empty date as null, older rows as day zero.
bool marcaVazia(const TDataHora& m) { return !m || m->date.year <= 1899; }

// Writes the same text to the thread log and the log file.
void registrar(const TIntegracao& e, const std::string& texto)
{
    e.AddLogThread(texto);
    e.AddLogFile(texto);
}

// Inside a worker thread the warning goes to the thread log; otherwise it is shown to the user on
// the sink.
void avisarPedidos(TIntegracao& e, const std::string& texto)
{
    if (e.FThread)
        e.AddLogThread(texto);
    else
        e.dm().sink().mensagem("Pedidos", texto, TIconeMensagem::Aviso);
}

std::string mensagemMarcaVazia(const char* marketplace)
{
    return std::string("É necessário configurar a Data de Alteração de Pedidos no Perfil de Integração com a data de "
                       "início de monitoramento dos pedidos ") +
           marketplace + ".";
}

// Lists a gateway order and stages it when the profile does not have it yet.
void incluirPedidoGateway(TIntegracao& e, orders::TdmPedidos& ped, const std::string& numero)
{
    // Records the number on the data module and then stages it as an auditable order of this
    // integrator and profile.
    e.AddLogFile("AddEPedidos: " + numero);
    ped.AddPedidoECommerce(numero);
    orders::TEPedido p;
    p.Integracao = e.FIntegrador;
    p.Perfil = e.FPerfilIntegracao;
    p.Numero = numero;
    p.Auditar = true;
    ped.IncluirEPedido(p);
}

// A token for the next page; empty (and logged) when there is none.
template <class F>
std::string tokenDaPagina(TIntegracao& e, F&& obter, const char* nome)
{
    // A failure to get the token is logged and becomes an empty token, which callers take as
    // "stop".
    std::string token;
    try {
        token = obter();
    } catch (const std::exception& x) {
        e.AddLogFile(std::string(nome) + ": " + x.what());
    }
    if (token.empty()) e.AddLogFile(std::string("Erro ao ") + nome);
    return token;
}

// Lida: every page was read; Falhou: a failure already logged; SemToken: no token, so the whole
// download stops.
enum class TFimJanela { Lida, Falhou, SemToken };

// One Shopee window, page by page along the reply's cursor.
TFimJanela janelaShopee(TIntegracao& e, orders::TdmPedidos& ped, const db::Timestamp& inicio, const db::Timestamp& fim)
{
    const std::string periodo = textoData(inicio) + " a " + textoData(fim);
    auto falha = [&](const std::string& motivo) {
        registrar(e, "Falha ao buscar os pedidos da Shopee de " + periodo + ": " + motivo);
        return TFimJanela::Falhou;
    };
    std::string cursor;
    // Unparseable replies in a row for the same page; a good reply resets it, so only 3 bad ones
    // in a row end the window.
    int semJson = 0;
    for (;;) {
        // A token is obtained before every page, not once per window.
        if (tokenDaPagina(e, [&] { return e.getTokenShopee(); }, "getTokenShopee").empty()) return TFimJanela::SemToken;
        std::string corpo = Json{{"pageSize", kTamanhoPaginaShopee},
                                 {"offset", cursor},
                                 {"timeFrom", std::to_string(inicio.toUnix())},
                                 {"timeTo", std::to_string(fim.toUnix())}}
                                .dump();
        std::string resposta;
        try {
            resposta = e.HttpRequestAPI(THttpRequestMethod::hmPost, e.getURLParamsAPI("pedido"), corpo).RespStr;
        } catch (const http::ErroTransporte& x) {
            return falha(x.what());
        }
        if (resposta.empty()) return falha("resposta vazia.");
        Json j = Json::parse(resposta, nullptr, false);
        if (j.is_discarded()) {
            if (++semJson >= kTentativasPagina) return falha("a resposta não é um JSON válido.");
            continue;
        }
        semJson = 0;
        // Any non-empty message in the reply is taken as a failure of the window.
        if (std::string msg = textoJson(valorJson(j, {"message"})); !msg.empty()) return falha(msg);
        const Json& lista = valorJson(j, {"response", "order_list"});
        if (lista.is_array())
            for (const auto& o : lista)
                if (std::string sn = textoJson(valorJson(o, {"order_sn"})); !sn.empty()) incluirPedidoGateway(e, ped, sn);
        // The window ends only when "more" reads exactly "true"; anything else counts as read.
        if (textoJson(valorJson(j, {"response", "more"})) != "true") return TFimJanela::Lida;
        std::string proximo = textoJson(valorJson(j, {"response", "next_cursor"}));
        // A cursor that does not move would bring the same page forever.
        if (proximo.empty() || proximo == cursor) return falha("o cursor da próxima página não avançou.");
        cursor = proximo;
    }
}

// Writers of the staged orders, by integrator code 1 to 5. Each marketplace's
// writer takes its place here when it exists: SkyHub and Mercado Livre write
// the row fdQryEPed stands on, the others take the list of numbers.
const std::array<void (TIntegracao::*)(), 5> kGravarPedidoDaLinha = {nullptr, nullptr, nullptr, nullptr, nullptr};
// Only Shopee has a list writer; every other slot in both tables is empty.
const std::array<void (TIntegracao::*)(const std::string&), 5> kGravarPedidosDaLista = {
    nullptr, nullptr, &TIntegracao::GravarPedidoShopee, nullptr, nullptr};

}  // namespace

// Clears the orders staged before, gets a token where one is fetched up front, then runs the
// download chosen by the integrator code.
void TIntegracao::BaixarPedidosECommerce()
{
    orders::pedidosDe(*this).LimparPedidosECommerce();
    // On a screen a token failure stops here, before anything is asked for.
    switch (FIntegrador) {
        case kSkyHub: getTokenSkyHub(); break;
        case kMercadoLivre: getTokenML(); break;
        case kShopee: getTokenShopee(); break;
        case kShein: getTokenShein(); break;
        default: break;
    }
    // Order matches the integrator codes 1 to 5 used by despachar.
    static const std::array<void (TIntegracao::*)(), 5> membros = {
        &TIntegracao::BaixarPedidosSkyHub, &TIntegracao::BaixarPedidosML, &TIntegracao::BaixarPedidosShopee,
        &TIntegracao::BaixarPedidosShein, &TIntegracao::BaixarPedidosTiktok};
    despachar(membros);
}

void TIntegracao::AvancarMarcaPedidos(const db::Timestamp& data)
{
    // Saves the mark for the profile first, then keeps it on the engine so the next window starts
    // there.
    orders::pedidosDe(*this).AtualizarDataPedidos(FPerfilIntegracao, data);
    FDtAlterPedVenda = data;
}

// Reads from the mark to now in windows of kDiasJanelaShopee days, moving the mark to each
// window's end once it is read. A mark 40 days back gives windows of days 0 to 15, 15 to 30 and 30
// to now, the last one clipped to now.
void TIntegracao::BaixarPedidosShopee()
{
    auto& ped = orders::pedidosDe(*this);
    int falhasSeguidas = 0;
    for (;;) {
        if (marcaVazia(FDtAlterPedVenda)) {
            avisarPedidos(*this, mensagemMarcaVazia("na Shopee"));
            return;
        }
        // The mark is kept in UTC, as the marketplace counts its windows.
        const db::Timestamp inicio = *FDtAlterPedVenda;
        const db::Timestamp agora = agoraUtc();
        db::Timestamp fim = inicio.addDays(kDiasJanelaShopee);
        const bool ultima = fim >= agora;
        if (ultima) fim = agora;
        // A mark at or after now has nothing left to ask for.
        if (fim <= inicio) return;
        switch (janelaShopee(*this, ped, inicio, fim)) {
            case TFimJanela::SemToken:
                return;
            case TFimJanela::Lida:
                AvancarMarcaPedidos(fim);
                falhasSeguidas = 0;
                if (ultima) return;
                break;
            // A failed window leaves the mark, so the next turn asks for the same window. The last
            // window is not retried here, and 3 failures in a row stop the download.
            case TFimJanela::Falhou:
                if (ultima) return;
                if (++falhasSeguidas >= kTentativasJanela) {
                    registrar(*this, "Download de pedidos da Shopee interrompido: a janela a partir de " +
                                         textoData(inicio) + " falhou " + std::to_string(falhasSeguidas) + " vezes.");
                    return;
                }
                break;
        }
    }
}

// Reads in windows of kDiasJanelaShein days, pages numbered from 1 until a page comes back empty,
// and moves the mark only after every page of a window. Here errors are thrown rather than logged
// and returned, which ends the download with the mark at the last window fully read.
void TIntegracao::BaixarPedidosShein()
{
    auto& ped = orders::pedidosDe(*this);
    for (;;) {
        if (marcaVazia(FDtAlterPedVenda)) {
            avisarPedidos(*this, mensagemMarcaVazia("na Shein"));
            return;
        }
        const db::Timestamp inicio = *FDtAlterPedVenda;
        // Whole seconds: the mark is then exactly the bound that was sent.
        db::Timestamp agora = db::Timestamp::now();
        // Whole seconds, so the mark saved later equals the bound that was sent.
        agora.time.fraction = 0;
        db::Timestamp fim = inicio.addDays(kDiasJanelaShein);
        // Once now is within the window, the window ends at now and is the last one.
        const bool ultima = agora <= fim;
        if (ultima) fim = agora;
        if (fim <= inicio) return;
        int semJson = 0;
        // The page number rises only after a good reply, so an unparseable reply asks for the same
        // page again.
        for (int pagina = 1;;) {
            if (tokenDaPagina(*this, [&] { return getTokenShein(); }, "getTokenShein").empty()) return;
            std::string corpo = Json{{"queryType", 2},
                                     {"startTime", textoData(inicio.addSeconds(kAvancoShein))},
                                     {"endTime", textoData(fim.addSeconds(kAvancoShein))},
                                     {"page", std::to_string(pagina)},
                                     {"pageSize", kTamanhoPaginaShein},
                                     {"orderStatus", "1"}}
                                    .dump();
            std::string resposta = HttpRequestAPI(THttpRequestMethod::hmPost, getURLParamsAPI("pedido"), corpo).RespStr;
            Json j = Json::parse(resposta, nullptr, false);
            if (j.is_discarded()) {
                if (++semJson >= kTentativasPagina)
                    throw std::runtime_error("Erro ao buscar a lista de pedidos: resposta inválida do servidor.");
                continue;
            }
            semJson = 0;
            // Anything other than exactly "OK", an empty message included, is an error.
            if (std::string msg = textoJson(valorJson(j, {"msg"})); msg != "OK")
                throw std::runtime_error("Erro ao buscar a lista de pedidos: " + msg);
            const Json& lista = valorJson(j, {"info", "orderList"});
            // A missing or empty list ends the window's pages.
            if (!lista.is_array() || lista.empty()) break;
            for (const auto& o : lista)
                if (std::string n = textoJson(valorJson(o, {"orderNo"})); !n.empty()) incluirPedidoGateway(*this, ped, n);
            ++pagina;
        }
        AvancarMarcaPedidos(fim);
        if (ultima) return;
    }
}

// Asks once from the mark for orders awaiting shipment updated since then, following the next-page
// token. The mark moves only after the last page has been read; any failure logs the reason and
// leaves it.
void TIntegracao::BaixarPedidosTiktok()
{
    if (marcaVazia(FDtAlterPedVenda)) {
        avisarPedidos(*this, mensagemMarcaVazia("no Tiktok"));
        return;
    }
    auto& ped = orders::pedidosDe(*this);
    auto parar = [&](const std::string& motivo) { registrar(*this, "Falha ao buscar os pedidos do Tiktok: " + motivo); };
    std::string pagina;
    int semJson = 0;
    for (;;) {
        if (tokenDaPagina(*this, [&] { return getTokenTiktok(); }, "getTokenTiktok").empty()) return;
        std::string corpo = Json{{"page_size", kTamanhoPaginaTiktok},
                                 {"next_page", pagina},
                                 {"update_time_ge", FDtAlterPedVenda->toUnix()},
                                 {"order_status", "AWAITING_SHIPMENT"}}
                                .dump();
        std::string resposta;
        try {
            resposta = HttpRequestAPI(THttpRequestMethod::hmPost, getURLParamsAPI("pedido"), corpo).RespStr;
        } catch (const http::ErroTransporte& x) {
            return parar(x.what());
        }
        if (resposta.empty()) return parar("resposta vazia.");
        Json j = Json::parse(resposta, nullptr, false);
        if (j.is_discarded()) {
            if (++semJson >= kTentativasPagina) return parar("a resposta não é um JSON válido.");
            continue;
        }
        semJson = 0;
        // Anything other than exactly "Success" stops the download.
        if (std::string msg = textoJson(valorJson(j, {"message"})); msg != "Success") return parar(msg);
        const Json& lista = valorJson(j, {"data", "orders"});
        if (lista.is_array())
            for (const auto& o : lista)
                if (std::string id = textoJson(valorJson(o, {"id"})); !id.empty()) incluirPedidoGateway(*this, ped, id);
        std::string proxima = textoJson(valorJson(j, {"data", "next_page_token"}));
        // An empty next-page token means the last page was read.
        if (proxima.empty()) break;
        if (proxima == pagina) return parar("o token da próxima página não avançou.");
        pagina = proxima;
    }
    // Today's midnight: the next run asks again for everything changed today.
    AvancarMarcaPedidos(db::Timestamp::fromDate(db::Timestamp::now().date));
}

void TIntegracao::GravarPedidosECommerce()
{
    auto& ped = orders::pedidosDe(*this);
    // Loads the staged orders of this integrator and profile into fdQryEPed.
    ped.AbrirEPedidos(FIntegrador, FPerfilIntegracao);
    if (FIntegrador == kSkyHub || FIntegrador == kMercadoLivre) {
        // The cursor is moved before each call, so a row writer works on the current row.
        for (ped.fdQryEPed.first(); !ped.fdQryEPed.eof(); ped.fdQryEPed.next()) despachar(kGravarPedidoDaLinha);
        return;
    }
    std::string lista;
    for (int i = 0; i < ped.fdQryEPed.rowCount(); ++i)
        lista += (lista.empty() ? "" : ",") + ped.fdQryEPed.value(i, "NUM_PEDIDO_PE").asString();
    if (!lista.empty()) despachar(kGravarPedidosDaLista, lista);
}

std::vector<std::string> TIntegracao::SQLPedidos(const std::string& pOperacao) const
{
    return orders::TdmPedidos::SQLPedidos(pOperacao, FPerfilIntegracao, FIntegrador);
}

std::string TIntegracao::VerificaDuplicidade(const std::string& pNumPedido, std::int32_t pPerfilIntegracao)
{
    return orders::pedidosDe(*this).VerificaDuplicidade(pNumPedido, pPerfilIntegracao);
}

}  // namespace nmp::engine

namespace nmp::orders {

TdmPedidos& pedidosDe(engine::TIntegracao& motor)
{
    // Created on first use and kept on the engine, so each later call gets the same instance.
    if (!motor.FPedidos) motor.FPedidos = std::make_shared<engine::TIntegracao::TPedidosMotor>(motor.dm());
    return *motor.FPedidos;
}

}  // namespace nmp::orders
