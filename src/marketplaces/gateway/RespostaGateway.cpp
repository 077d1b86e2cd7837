/*
 * Posts to the gateway and reads its replies for fulfilment. postGateway sends through the
 * engine's API request, parses the body without throwing, and marks it as JSON only when it is an
 * object. TRespostaGateway then tests the verdict key and builds failure text. consultarLoja,
 * agendarEnvioGateway and falhaRastreio build on these to check the shop, ask for shipment and
 * record each row's outcome. baixarDocumento fetches a file by its address, and lotes and juntar
 * cut and join order number lists.
 */
#include "marketplaces/gateway/RespostaGateway.h"

#include "engine/http/ClienteHttp.h"

#include <stdexcept>

namespace nmp::marketplaces {

bool TRespostaGateway::texto(const char* chave, const std::string& valor) const
{
    // A failing status or a non-object body is never a match, even when valor is "".
    if (!ok() || !j.is_object()) return false;
    auto it = j.find(chave);
    // An absent key or a non-string value fails, so a missing key never matches an empty success
    // text.
    return it != j.end() && it->is_string() && it->get<std::string>() == valor;
}

std::string TRespostaGateway::mensagem(const char* chave) const
{
    // Unlike texto, this ignores the status, so an error reply's own message can still be shown.
    return j.is_object() ? textoJson(valorJson(j, {chave})) : std::string();
}

std::string TRespostaGateway::descricaoFalha(const char* chave) const
{
    std::string m = mensagem(chave);
    if (!m.empty()) return m;
    // This is the fallback when the key is absent or empty. The body is cut to its first 200
    // characters, giving for example "HTTP 500: <html>...".
    return "HTTP " + std::to_string(http.StatusCode) + ": " + http.RespStr.substr(0, 200);
}

TRespostaGateway postGateway(engine::TIntegracao& e, const std::string& recurso, std::string corpo,
                             engine::TEfeito efeito)
{
    TRespostaGateway r;
    r.http = e.HttpRequestAPI(engine::THttpRequestMethod::hmPost, e.getURLParamsAPI(recurso), corpo, efeito);
    // The false argument makes a bad body produce a discarded value instead of throwing.
    r.j = Json::parse(r.http.RespStr, nullptr, false);
    // A JSON array or scalar counts as not JSON, the same as a parse failure.
    r.json = !r.j.is_discarded() && r.j.is_object();
    return r;
}

std::string baixarDocumento(engine::TIntegracao& e, const std::string& url)
{
    http::TRequisicao req;
    req.url = url;
    req.tempoRespostaMs = 5000;
    const http::TResposta r = e.EnviarComRepeticao(engine::TParteHttp::Api, req);
    // Any status outside 2xx raises, with the status and the address in the message.
    if (r.status < 200 || r.status >= 300)
        throw std::runtime_error("HTTP " + std::to_string(r.status) + " ao baixar " + http::urlSemConsulta(url) + ".");
    return r.corpo;
}

std::string consultarLoja(engine::TIntegracao& e, const std::function<void()>& token, const char* chave,
                          const std::string& sucesso)
{
    // Asked again while the reply cannot be read; each request already
    // goes through the retry policy. Giving up is a failure the operator is
    // told of, like a refusal.
    constexpr int kTentativas = 3;
    auto recusa = [&](const TRespostaGateway& r) {
        e.Avisar("Shop Info", "Erro ao executar a requisição - ShopInfo: " + std::to_string(r.http.StatusCode) + ": " +
                                  r.descricaoFalha(chave));
        return std::string("erro");
    };
    // The loop has no bound in its condition; it ends only through its returns, at the latest on
    // the third unreadable reply.
    for (int tentativa = 1;; ++tentativa) {
        // The token is renewed before every try, retries included.
        token();
        const TRespostaGateway r = postGateway(e, "sistema/shopinfo", "");
        if (!r.json) {
            // Only unreadable replies are tried again; a readable refusal returns at once.
            if (tentativa < kTentativas) continue;
            return recusa(r);
        }
        if (!r.texto(chave, sucesso)) return recusa(r);
        if (r.j.contains("shop_name")) {
            const std::string t = "Shop Name: " + textoJson(r.j, "shop_name");
            // On a worker thread the shop name goes to the thread's log; otherwise it goes to the
            // sink as an information message.
            if (e.Thread())
                e.AddLogThread(t);
            else
                e.dm().sink().mensagem("Shop Info", t, TIconeMensagem::Informacao);
        }
        return "OK";
    }
}

namespace {
// A shared prefix, so every tracking failure reads the same in the row and in the log.
const std::string kNaoGerou = "Não foi possível gerar o rastreio: ";
}

void falhaRastreio(engine::TIntegracao& e, fulfilment::TPedidosPosVenda& p, int row, const char* etapa,
                   const std::string& texto)
{
    e.AddLogThread(std::string("Gerar Rastreio: ") + etapa);
    // The short text names the step, and the longer one adds the order number.
    p.Acrescentar(row, std::string(" ") + etapa + ": " + kNaoGerou + texto,
                  "Gerar Rastreio: " + p.Numero(row) + " - " + kNaoGerou + texto);
}

void agendarEnvioGateway(engine::TIntegracao& e, fulfilment::TPedidosPosVenda& p, fulfilment::TReivindicacao& rv,
                         const Json& pedido, const std::string& sucesso)
{
    const int row = rv.Linha();
    try {
        // The same dumped text is logged and sent, so the log shows exactly what was posted.
        const std::string texto = pedido.dump();
        e.AddLogFile("shiporder: " + texto);
        const TRespostaGateway r = postGateway(e, "pedido/agendar_envio", texto, engine::TEfeito::Alteracao);
        // Success needs a 2xx JSON object whose "message" is exactly the success text.
        if (r.texto("message", sucesso)) {
            // The status is written through the row's claim rv.
            rv.Gravar({{"ETIQ_STATUS_PE", db::Value("REQUESTED")}});
            p.Acrescentar(row, " Solicitada a geração do código de rastreio. Processando.",
                          "Resultado: Solicitada a geração do código de rastreio. Processando.");
        } else {
            const std::string m = r.descricaoFalha("message");
            p.Acrescentar(row, " " + kNaoGerou + m, "Resultado: " + kNaoGerou + m);
        }
    } catch (const std::exception& ex) {
        // Any exception, whether from dump, the post or Gravar, is reported as a failed "Ship
        // Order" step of the row.
        falhaRastreio(e, p, row, "Ship Order", ex.what());
    }
}

std::string detalheFalhaNFe(const std::string& detalhe)
{
    static const std::string kStatusInvalido =
        "Wrong parameters, detail: The invoice status is invalid to upload invoice data. status: INVOICE_STATUS_INVALID";
    // A substring match, so the marketplace's sentence inside a longer detail is still replaced;
    // any other detail is returned unchanged.
    if (detalhe.find(kStatusInvalido) != std::string::npos)
        return "Verifique a necessidade de envio de Notas para este perfil.";
    return detalhe;
}

std::vector<std::vector<std::string>> lotes(const std::vector<std::string>& numeros, std::size_t tamanho)
{
    std::vector<std::vector<std::string>> r;
    // The last batch may be shorter: five numbers with tamanho 2 give batches of 2, 2 and 1.
    for (std::size_t i = 0; i < numeros.size(); i += tamanho)
        r.emplace_back(numeros.begin() + std::ptrdiff_t(i),
                       numeros.begin() + std::ptrdiff_t(std::min(numeros.size(), i + tamanho)));
    return r;
}

std::string juntar(const std::vector<std::string>& numeros, const char* separador)
{
    std::string s;
    // The separator goes only between items, so an empty vector gives "".
    for (std::size_t i = 0; i < numeros.size(); ++i) s += (i ? separador : "") + numeros[i];
    return s;
}

}  // namespace nmp::marketplaces
