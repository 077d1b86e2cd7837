// Writing Shopee orders into the ERP: the order details (50 at a time), the
// payment settlement of each order, then per order one transaction holding
// the customer, the sales order with its lines, the stock taken (reservations
// first, then free stock), the links of the staged items and the staged
// row's new state. A failure leaves nothing of that order behind.

#include "catalogue/core/Estoque.h"
#include "catalogue/core/Identidade.h"
#include "engine/Integracao.h"
#include "engine/RegistrosProduto.h"
#include "engine/http/BuscaParalela.h"
#include "orders/core/Clientes.h"
#include "orders/core/PedVenda.h"
#include "orders/core/Pedidos.h"
#include "platform/Json.h"
#include "platform/Texto.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nmp::engine {

namespace {

using db::Decimal;
using db::Transaction;

// Orders are detailed in chunks of this size, so 120 listed orders take three detail requests of
// 50, 50 and 20.
constexpr std::size_t kPedidosPorDetalhe = 50;

// Set as an order's result when the detail reply is not a JSON object.
const std::string kSemDadosPedido = "Erro ao importar o pedido. Não foi possível buscar os dados do pedido.";
const std::string kErroImportar = "Erro ao importar o pedido. ";
const std::string kErroBuscar = "Ocorreu um erro ao buscar os dados do pedido. ";
// Compared by equality in executar to mark the row "SKUINV", so gerarPedVenda, refrescar and that
// check must all use this exact text.
const std::string kSkuInvalido = "Erro ao importar o pedido. Item com SKU inválido.";
const std::string kSemPagamento = "Erro ao importar o pedido. Não foi possível buscar os dados do pagamento.";
const std::string kErroInserir = "Ocorreu um erro ao inserir os dados do pedido. ";
// Matched as a substring of server messages; when found, an order without an ERP order is marked
// cancelled.
const std::string kNaoEncontrado = "the order is not found";
// Stored in NUM_PEDVENDA_PE and compared against it after a failed ERP order, so that a
// cancellation mark survives.
const std::string kCancelado = "CANCELADO";

bool contem(const std::string& s, const std::string& parte) { return s.find(parte) != std::string::npos; }

/// The stored text of an order: JSON with its escape sequences taken out,
/// as the ERP's screens show it.
std::string semEscapes(const std::string& json)
{
    std::string r;
    r.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\') {
            r += json[i];
            continue;
        }
        // A backslash at the very end reads '\0' here and is written as a single space.
        const char c = i + 1 < json.size() ? json[i + 1] : '\0';
        // Any other backslash becomes a space, and the character after it is kept by the next pass
        // of the loop.
        if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't' || c == 'u')
            ++i;
        else
            r += ' ';
    }
    return r;
}

// Splits the comma list of order numbers; empty pieces, as from doubled or trailing commas, are
// removed.
std::vector<std::string> numerosDaLista(const std::string& lista)
{
    std::vector<std::string> r = texto::separar(lista, ',');
    std::erase(r, std::string());
    return r;
}

// Reads a Unix time in seconds from the JSON value, rounded to a whole second.
std::optional<db::Timestamp> dataUnix(const Json& v)
{
    if (v.is_null()) return std::nullopt;
    const Decimal d = numeroJson(v);
    // A zero or null time gives no date rather than the epoch.
    if (d.isZero()) return std::nullopt;
    return db::Timestamp::fromUnix(std::int64_t(d.rounded(0).mantissa()));
}

/// What the writer knows of one order during the run.
struct TPedidoShopee {
    // Parsed back from CONTEUDO_ORIG_PE before settlement when the details did not set it.
    Json ordem;               // the order object of the details; null when it did not come
    Json escrow;              // its settlement
    // Sum over the settlement's items of original minus paid price; added to the sales order's
    // discount in gerarPedVenda.
    Decimal reducaoPreco;     // the items' price reductions (original − paid)
    // The details' refresh of the staged items and payments, still to write.
    bool refrescado = false;
    // Its outcome and row were written with the details (not paid, delivered
    // by the marketplace, cancelled, or a failed request): nothing is left.
    bool encerrado = false;
    // Items whose SKU could not be matched; they are the only items stored with the refresh, with
    // status "I".
    std::vector<orders::TEPedidoItem> invalidos;
    // Payment lines rebuilt from the details; written by gravarRefresco in the order's own
    // transaction.
    std::vector<orders::TEPedidoPagtoInfo> pagamentos;
};

/// One run of the writer over a list of orders.
class TGravadorShopee {
public:
    // Works on the staged orders already loaded in the motor's fdQryEPed dataset, and resolves the
    // result field once.
    explicit TGravadorShopee(TIntegracao& motor)
        : m_(motor),
          ped_(orders::pedidosDe(motor)),
          ds_(ped_.fdQryEPed),
          att_(motor.dm().fdConKVR()),
          ident_(motor.dm()),
          estoque_(motor.dm()),
          clientes_(motor.dm()),
          fResultado_(orders::CampoResultado(ds_))
    {
    }

    void executar(const std::string& pListaPedidos);

private:
    // Returns -1 for an order number that has no staged row; every caller skips such numbers.
    int linha(const std::string& numero) const
    {
        auto it = linhas_.find(numero);
        return it == linhas_.end() ? -1 : it->second;
    }
    // An empty result means the order is still to be imported in this run; any text means it is
    // finished for this run.
    std::string resultado(int row) const { return ds_.value(row, fResultado_).asString(); }
    // The result goes to both the dataset and the sink, keyed by the row's order number.
    void definirResultado(int row, const std::string& texto)
    {
        ds_.setValue(row, fResultado_, texto);
        m_.dm().sink().resultado(ds_.value(row, "NUM_PEDIDO_PE").asString(), texto);
    }
    // Audit key such as "3|ABC" for profile 3 and order ABC.
    std::string chaveAuditoria(const std::string& numero) const
    {
        return std::to_string(m_.FPerfilIntegracao) + "|" + numero;
    }
    std::int64_t idPe(int row) const { return ds_.value(row, "ID_PE").asInt(); }
    // A null NUM_PEDVENDA_PE means neither an ERP order nor a CANCELADO, FULL or SKUINV mark has
    // been written.
    bool semPedVenda(int row) const { return ds_.value(row, "NUM_PEDVENDA_PE").isNull(); }
    // Writes only the staged row, in its own transaction; a failure is logged and not rethrown, so
    // the run goes on.
    void salvarLinha(int row, const std::string& numero)
    {
        try {
            Transaction tr(att_);
            ped_.GravarEPedido(tr, row);
            tr.commit();
        } catch (const std::exception& e) {
            m_.AddLogFile("Erro ao gravar o pedido " + numero + ": " + e.what());
        }
    }

    void detalhar(std::size_t ini, std::size_t fim);
    // Applies one detailed order to its staged row; for unpaid, FULL and cancelled orders it also
    // closes the order.
    void refrescar(Transaction& tr, int row, const std::string& numero, std::string status, const Json& o);
    bool itemValido(Transaction& tr, const Json& item);
    // Writes the items and payments that refrescar kept, inside the order's transaction.
    void gravarRefresco(Transaction& tr, int row, TPedidoShopee& p);
    void aplicarPagamento(Transaction& tr, int row, const std::string& numero, const Json& escrow);
    // Inserts the sales order and its lines, and takes stock; returns the new order number.
    std::string gerarPedVenda(Transaction& tr, int row, const std::string& numero, std::int32_t codCliente);

    TIntegracao& m_;
    orders::TdmPedidos& ped_;
    db::MemDataSet& ds_;
    db::Attachment& att_;
    catalogue::TIdentidade ident_;
    catalogue::TEstoque estoque_;
    orders::TClientes clientes_;
    orders::TPedVendaERP pedVenda_;
    const int fResultado_;
    std::vector<std::string> numeros_;
    // Built once from the dataset; with a duplicated order number, emplace keeps the first row.
    std::map<std::string, int> linhas_;
    // Entries are created on demand by operator[], so an order the details never brought still
    // gets a default entry.
    std::map<std::string, TPedidoShopee> pedidos_;
    // Products touched by the ERP orders, sent once at the end when stock is unified.
    TListaProdutos produtosSincronizar_;
};

void TGravadorShopee::executar(const std::string& pListaPedidos)
{
    // Each order runs the same few dozen statements: prepared once per run.
    db::CacheComandos cache(att_);
    numeros_ = numerosDaLista(pListaPedidos);
    // Must run before detalhar, which finds each order's row through this map.
    for (int r = 0; r < ds_.rowCount(); ++r) linhas_.emplace(ds_.value(r, "NUM_PEDIDO_PE").asString(), r);

    for (std::size_t ini = 0; ini < numeros_.size(); ini += kPedidosPorDetalhe) {
        // A cancel between chunks returns at once, skipping the stock resend at the end.
        if (m_.dm().sink().cancelado()) return;
        detalhar(ini, std::min(numeros_.size(), ini + kPedidosPorDetalhe));
    }

    // Settlements are asked ahead, a few at a time, and used in list order.
    std::vector<std::string> aPagar;
    // requisicoes and aPagar stay index-aligned, so settlement answer i belongs to aPagar[i].
    std::vector<http::TRequisicao> requisicoes;
    for (const auto& n : numeros_) {
        const int row = linha(n);
        // Orders closed by the details, or failed there, get no settlement request.
        if (row < 0 || !resultado(row).empty()) continue;
        aPagar.push_back(n);
        requisicoes.push_back(m_.RequisicaoAPI(THttpRequestMethod::hmPost, m_.getURLParamsAPI("pagamento/detalhe"),
                                               "{\"pedido\": " + Json(n).dump() + " }"));
    }
    // Requests start here, at the configured concurrency, before the write loop begins to read
    // their answers.
    http::TBuscaParalela pagamentos(std::move(requisicoes), m_.servicos().concorrenciaPagamentos,
                                    m_.servicos().caArquivo);

    // Settlement, ERP order and the staged row's new state of an order go in
    // one transaction: the settlement is kept when the ERP order fails (the
    // savepoint), and a run cut short leaves whole orders only.
    constexpr const char* kPontoPagamento = "NMP_PAGAMENTO";
    constexpr const char* kPontoPedVenda = "NMP_PEDVENDA";
    // aPagar keeps the order of numeros_, so comparing only its next entry is enough to match each
    // settlement to its order.
    std::size_t proximoPagamento = 0;
    for (std::size_t indice = 0; indice < numeros_.size(); ++indice) {
        const std::string& numero = numeros_[indice];
        const int row = linha(numero);
        if (row < 0) continue;
        // A cancel here still falls through to the stock resend after the loop.
        if (m_.dm().sink().cancelado()) break;
        m_.dm().sink().progresso(int(indice + 1), int(numeros_.size()), numero);
        TPedidoShopee& p = pedidos_[numero];
        // Unpaid, FULL, cancelled or failed-request orders were already written by detalhar.
        if (p.encerrado) continue;
        Transaction tr(att_);
        // A failure here sets the result, which skips the ERP order; the transaction stays open so
        // that the row is still written.
        try {
            gravarRefresco(tr, row, p);
        } catch (const std::exception& e) {
            definirResultado(row, kErroBuscar + e.what());
        }

        // ---- Settlement.
        if (proximoPagamento < aPagar.size() && aPagar[proximoPagamento] == numero) {
            const std::size_t i = proximoPagamento++;
            bool ponto = false;
            try {
                // An order the details did not bring has only its stored content.
                if (p.ordem.is_null()) p.ordem = Json::parse(ds_.value(row, "CONTEUDO_ORIG_PE").asString());
                m_.AddLogFile("OrderEscrow: " + numero);
                // Blocks until the i-th answer is ready, if it is not already.
                http::TResposta resp = pagamentos.resposta(i);
                Json j = Json::parse(resp.corpo, nullptr, false);
                const std::string mensagem = j.is_object() ? textoJson(j, "message") : std::string();
                // An invalid body, a non-object body or any message means there is no settlement;
                // only a "not found" message on an order without an ERP order marks it cancelled.
                if (j.is_discarded() || !j.is_object() || !mensagem.empty()) {
                    if (contem(mensagem, kNaoEncontrado) && semPedVenda(row)) {
                        ds_.setValue(row, "MOTIVO_CANCELAMENTO_PE", mensagem);
                        ds_.setValue(row, "NUM_PEDVENDA_PE", kCancelado);
                    }
                    definirResultado(row, kSemPagamento);
                } else {
                    // Set just before the settlement's writes so that a throw in aplicarPagamento
                    // undoes only those writes.
                    tr.savepoint(kPontoPagamento);
                    ponto = true;
                    aplicarPagamento(tr, row, numero, valorJson(j, {"response", "order_income"}));
                }
            } catch (const std::exception& e) {
                // Before the savepoint exists, nothing of the settlement was written, so there is
                // nothing to undo.
                if (ponto) tr.rollbackToSavepoint(kPontoPagamento);
                definirResultado(row, kErroBuscar + e.what());
            }
        }

        // ---- The ERP order.
        std::string numPv;
        std::int32_t codCliente = 0;
        bool pontoPedVenda = false;
        // Runs only when details, refresh and settlement left no result.
        if (resultado(row).empty()) {
            try {
                // Everything from here on (customer, sales order, lines, stock) can be undone
                // without losing the settlement.
                tr.savepoint(kPontoPedVenda);
                pontoPedVenda = true;
                m_.AddLogFile("GerarPedVenda: " + numero);
                orders::TDadosCliente cli = clientes_.DadosClienteShopee(p.ordem, tr);
                // The e-mail is cleared before the customer is matched, updated or inserted, so
                // none is stored.
                cli.Email.clear();
                // An existing customer with the same CPF/CNPJ is updated in place; otherwise a new
                // one is inserted.
                codCliente = clientes_.VerificaCliente(cli.CpfCnpj, tr);
                if (codCliente > 0)
                    clientes_.AtualizarCliente(codCliente, cli, tr);
                else
                    codCliente = clientes_.InserirCliente(cli, tr);
                if (codCliente <= 0) throw std::runtime_error("Erro ao importar cliente.");

                // An ERP order that already exists for this number and profile is linked to the
                // row instead of creating a second one; the transaction is committed and the
                // closing step is skipped.
                if (std::string existente = ped_.VerificaDuplicidade(tr, numero, m_.FPerfilIntegracao);
                    !existente.empty()) {
                    ds_.setValue(row, "NUM_PEDVENDA_PE", existente);
                    ped_.GravarEPedido(tr, row);
                    tr.commit();
                    definirResultado(row, "Pedido já importado. Vinculado ao Pedido: " + existente);
                    continue;
                }
                numPv = gerarPedVenda(tr, row, numero, codCliente);
                // gerarPedVenda may set the SKU result instead of throwing; then no success is
                // logged and the closing step rolls the ERP part back.
                if (resultado(row).empty()) m_.AddLogFile("PedVenda Gerado: " + numPv);
            } catch (const std::exception& e) {
                m_.AddLogFile(std::string("Erro ao gerar PedVenda: ") + e.what());
                // A cancellation mark from the settlement step is kept; any partly set order
                // number is cleared.
                if (ds_.value(row, "NUM_PEDVENDA_PE").asString() != kCancelado)
                    ds_.setValue(row, "NUM_PEDVENDA_PE", db::Value());
                definirResultado(row, kErroInserir + e.what());
            }
        }

        // ---- Closing the order.
        try {
            // Any result here means the order was not imported; its staged row is still written
            // with the state it reached.
            if (!resultado(row).empty()) {
                // Whatever the ERP order had written goes back: customer,
                // sales order, lines, stock, reservations.
                if (pontoPedVenda && tr.active()) tr.rollbackToSavepoint(kPontoPedVenda);
                // The "SKUINV" mark on the row records the SKU failure for later runs.
                if (resultado(row) == kSkuInvalido) ds_.setValue(row, "NUM_PEDVENDA_PE", std::string("SKUINV"));
                // With the transaction already ended, the row is written on its own.
                if (!tr.active()) {
                    salvarLinha(row, numero);
                    continue;
                }
                ped_.GravarEPedido(tr, row);
                tr.commit();
                continue;
            }
        } catch (const std::exception& e) {
            // A failure while closing keeps nothing of the order and leaves it pending.
            if (tr.active()) tr.rollback();
            m_.AddLogFile("Erro ao gravar o pedido " + numero + ": " + e.what());
            continue;
        }
        // Kept so the dataset can be put back if the commit fails, since the rollback does not
        // touch it.
        const db::Value clienteAntes = ds_.value(row, "COD_CLI_PE");
        try {
            ds_.setValue(row, "COD_CLI_PE", codCliente);
            ds_.setValue(row, "NUM_PEDVENDA_PE", numPv);
            // Audit entry for the new link, written in the same transaction as the ERP order.
            m_.dm().GravarLog(chaveAuditoria(numero), "E_PEDIDOS", "NUM_PEDVENDA_PE", "", numPv, tr);
            ped_.GravarEPedido(tr, row);
            tr.commit();
            definirResultado(row, "Pedido importado com sucesso.");
        } catch (const std::exception& e) {
            // Nothing of the order was kept: it stays pending for the next run.
            if (tr.active()) tr.rollback();
            // Puts back the customer code and order number so that the row again reads as pending.
            ds_.setValue(row, "COD_CLI_PE", clienteAntes);
            ds_.setValue(row, "NUM_PEDVENDA_PE", db::Value());
            m_.AddLogFile(std::string("Erro ao gerar PedVenda: ") + e.what());
            definirResultado(row, kErroInserir + e.what());
        }
    }

    // Runs even when no order was imported; ReenviarEstoqueGrupo then only writes its log entry.
    if (m_.FEstoqueUnificado) m_.ReenviarEstoqueGrupo(produtosSincronizar_, "GRAVAR_PEDIDOS_SHOPEE", m_.FEnviarEstoque);
}

void TGravadorShopee::detalhar(std::size_t ini, std::size_t fim)
{
    std::string lista;
    // Joins the chunk's numbers, e.g. "A", "B" gives "A,B".
    for (std::size_t i = ini; i < fim; ++i) lista += (i > ini ? "," : "") + numeros_[i];
    std::string falha;
    Json resposta;
    try {
        // The token is fetched first; a failure here is caught below like a failed request.
        m_.getTokenShopee();
        std::string corpo = "{\"orderList\": " + Json(lista).dump() + " }";
        THttpResp r = m_.HttpRequestAPI(THttpRequestMethod::hmPost, m_.getURLParamsAPI("pedido/detalhe"), corpo);
        resposta = Json::parse(r.RespStr, nullptr, false);
        // A non-JSON or non-object reply and a reply carrying a message both count as a failure of
        // every order in the chunk.
        if (resposta.is_discarded() || !resposta.is_object())
            falha = kSemDadosPedido;
        else if (std::string m = textoJson(resposta, "message"); !m.empty())
            falha = kErroImportar + m;
    } catch (const std::exception& e) {
        // An exception's text becomes the failure, so a "not found" in it is also recognised.
        falha = e.what();
    }
    if (!falha.empty()) {
        // One unknown order fails the whole request; asked one by one, only
        // that order is taken for cancelled and the others go on.
        if (fim - ini > 1 && contem(falha, kNaoEncontrado)) {
            for (std::size_t i = ini; i < fim; ++i) detalhar(i, i + 1);
            return;
        }
        for (std::size_t i = ini; i < fim; ++i) {
            const int row = linha(numeros_[i]);
            if (row < 0) continue;
            // Only an order without an ERP order is marked cancelled on "not found"; every order
            // of the chunk still gets the failure as its result.
            if (contem(falha, kNaoEncontrado) && semPedVenda(row)) {
                ds_.setValue(row, "MOTIVO_CANCELAMENTO_PE", falha);
                ds_.setValue(row, "NUM_PEDVENDA_PE", kCancelado);
            }
            definirResultado(row, kErroBuscar + falha);
            // Each failed order's row is written at once, and the flag below keeps the main loop
            // from touching it again.
            salvarLinha(row, numeros_[i]);
            pedidos_[numeros_[i]].encerrado = true;
        }
        return;
    }
    const Json& ordens = valorJson(resposta, {"response", "order_list"});
    // A reply without an order list sets no result, so its orders go on to settlement and the ERP
    // order with what is stored.
    if (!ordens.is_array()) return;
    // The chunk's staged rows are refreshed in one transaction; an order that
    // fails gives back only its own part (the savepoint).
    constexpr const char* kPonto = "NMP_DETALHE";
    std::vector<int> linhasLote;
    try {
        Transaction tr(att_);
        for (const Json& o : ordens) {
            const std::string numero = textoJson(o, "order_sn");
            std::string status = textoJson(o, "order_status");
            // Any fulfilment other than by the local seller is treated as FULL, whatever
            // order_status says.
            if (textoJson(o, "fulfillment_flag") != "fulfilled_by_local_seller") status = "FULL";
            m_.AddLogFile("OrderDetail: " + numero);
            const int row = linha(numero);
            // Orders in the reply that have no staged row are ignored.
            if (row < 0) continue;
            linhasLote.push_back(row);
            // The same savepoint name is set again for each order; it is released on success, so
            // each rollback reaches back only to the current order's start.
            tr.savepoint(kPonto);
            try {
                refrescar(tr, row, numero, status, o);
                tr.releaseSavepoint(kPonto);
            } catch (const std::exception& e) {
                tr.rollbackToSavepoint(kPonto);
                definirResultado(row, kErroBuscar + e.what());
            }
        }
        // The refresh of every order of the chunk is kept together, or none of it is.
        tr.commit();
    } catch (const std::exception& e) {
        // Nothing of the chunk was kept: each order is closed with the others.
        for (int row : linhasLote) definirResultado(row, kErroBuscar + e.what());
        // Clearing the flag sends every order of the chunk through the main loop; those with a
        // result skip settlement and the ERP order, and only their rows are written.
        for (std::size_t i = ini; i < fim; ++i) pedidos_[numeros_[i]].encerrado = false;
    }
}

void TGravadorShopee::refrescar(Transaction& tr, int row, const std::string& numero, std::string status, const Json& o)
{
    // A status change is stored, audited and copied into the dataset; an unchanged status writes
    // nothing.
    const std::string anterior = ds_.value(row, "STATUS_ECOMMERCE_PE").asString();
    if (anterior != status) {
        ped_.AtualizaStatusPedidoEcommerce(tr, m_.FPerfilIntegracao, numero, status);
        m_.dm().GravarLog(chaveAuditoria(numero), "E_PEDIDOS", "STATUS_ECOMMERCE_PE", anterior, status, tr);
        ds_.setValue(row, "STATUS_ECOMMERCE_PE", status);
    }
    // An unpaid order gets only its status; it is closed for this run without writing the row.
    if (status == "UNPAID") {
        definirResultado(row, "Pedido sem pagamento.");
        pedidos_[numero].encerrado = true;
        return;
    }
    if (status == "FULL") {
        // FULL in NUM_PEDVENDA_PE marks the order as handled outside the ERP.
        ds_.setValue(row, "NUM_PEDVENDA_PE", std::string("FULL"));
        ped_.GravarEPedido(tr, row);
        definirResultado(row, "Pedido 'Fulfilled by Shopee'.");
        pedidos_[numero].encerrado = true;
        return;
    }
    if (status == "CANCELLED") {
        // The cancel reason is always stored, even when an ERP order already exists.
        ds_.setValue(row, "MOTIVO_CANCELAMENTO_PE", textoJson(o, "cancel_reason"));
        // Only an order without an ERP order gets the cancelled mark and the new content.
        if (semPedVenda(row)) {
            ds_.setValue(row, "CONTEUDO_ORIG_PE", o.dump());
            ds_.setValue(row, "NUM_PEDVENDA_PE", kCancelado);
            m_.dm().GravarLog(chaveAuditoria(numero), "E_PEDIDOS", "NUM_PEDVENDA_PE", "", kCancelado, tr);
        }
        ped_.GravarEPedido(tr, row);
        definirResultado(row, "Pedido cancelado.");
        pedidos_[numero].encerrado = true;
        return;
    }

    TPedidoShopee& p = pedidos_[numero];
    p.ordem = o;
    // The stored content is the order's JSON with escapes taken out by semEscapes.
    ds_.setValue(row, "CONTEUDO_ORIG_PE", semEscapes(o.dump()));
    ds_.setValue(row, "DATA_EMISSAO_PE", dataUnix(valorJson(o, {"create_time"})));
    std::string documento = textoJson(o, "buyer_cpf_id");
    // A masked document (containing '*') is replaced by "SH" plus the buyer's user id, e.g.
    // "SH123".
    if (contem(documento, "*")) documento = "SH" + textoJson(o, "buyer_user_id");
    ds_.setValue(row, "CNPJ_CPF_CLI_PE", documento);
    // A name already on the row is kept; a masked recipient name falls back to the buyer's
    // username.
    if (ds_.value(row, "NOME_CLI_PE").asString().empty()) {
        std::string nome = textoJson(valorJson(o, {"recipient_address", "name"}));
        if (contem(nome, "*")) nome = textoJson(o, "buyer_username");
        ds_.setValue(row, "NOME_CLI_PE", nome);
    }
    const Decimal total = numeroJson(valorJson(o, {"total_amount"}));
    ds_.setValue(row, "VALOR_TOTAL_PEDIDO_PE", total);
    // Provisional amount to receive; aplicarPagamento replaces it with the settlement's figure.
    ds_.setValue(row, "VALOR_RECEBER_PEDIDO_PE", total);
    ds_.setValue(row, "VR_CUSTO_ENTREGA_PE", numeroJson(valorJson(o, {"estimated_shipping_fee"})).rounded(2));
    if (auto enviar = dataUnix(valorJson(o, {"ship_by_date"}))) ds_.setValue(row, "ENVIAR_ATE_PE", *enviar);

    // The refreshed items and payments are written with the rest of the
    // order, in its own transaction (gravarRefresco): the staged row is
    // written once per run.
    p.refrescado = true;
    p.invalidos.clear();
    if (const Json& itens = valorJson(o, {"item_list"}); itens.is_array())
        for (const Json& item : itens) {
            // Each invalid item sets the SKU result, so the order gets no settlement and no ERP
            // order.
            if (itemValido(tr, item)) continue;
            definirResultado(row, kSkuInvalido);
            orders::TEPedidoItem invalido;
            invalido.CodProduto = textoJson(item, "item_sku");
            invalido.Sku = textoJson(item, "model_sku");
            invalido.CodVariacao = textoJson(item, "model_id");
            invalido.ItemId = textoJson(item, "item_id");
            invalido.Status = "I";
            invalido.Situacao = "SKU INVALIDO";
            p.invalidos.push_back(std::move(invalido));
        }
    p.pagamentos.clear();
    if (const Json& pagtos = valorJson(o, {"payment_info"}); pagtos.is_array())
        for (const Json& pg : pagtos) {
            orders::TEPedidoPagtoInfo info;
            info.Metodo = textoJson(pg, "payment_method");
            // A payment line without its own method takes the order's method.
            if (info.Metodo.empty()) info.Metodo = textoJson(o, "payment_method");
            info.DocumentoProcessador = textoJson(pg, "payment_processor_register");
            info.Bandeira = textoJson(pg, "card_brand");
            info.IdTransacao = textoJson(pg, "transaction_id");
            p.pagamentos.push_back(std::move(info));
        }
}

void TGravadorShopee::gravarRefresco(Transaction& tr, int row, TPedidoShopee& p)
{
    // Without a refresh in this run, the stored items and payments are left as they are.
    if (!p.refrescado) return;
    const std::int64_t id = idPe(row);
    // Stored items are replaced by the invalid ones only; aplicarPagamento later replaces them
    // again with the settlement's items.
    ped_.ExcluirEPedidosItens(tr, id);
    for (const auto& i : p.invalidos) ped_.IncluirEPedidoItem(tr, id, i);
    ped_.ExcluirEPedidosPagtoInfo(tr, id);
    for (const auto& pg : p.pagamentos) ped_.IncluirEPedidoPagtoInfo(tr, id, pg);
    p.refrescado = false;
}

bool TGravadorShopee::itemValido(Transaction& tr, const Json& item)
{
    const std::string modelo = textoJson(item, "model_id");
    if (!modelo.empty()) {
        // A variation link to item 0 makes the item invalid outright; a link to an existing item
        // makes it valid; any other case falls back to the model SKU.
        if (auto v = ident_.BuscaVinculoVariacao(tr, m_.FPerfilIntegracao, modelo)) {
            if (v->IdProdItemEstoque == 0) return false;
            if (v->IdProdItemEstoque >= 1 && v->ItemExiste) return true;
        }
    }
    const std::string sku = textoJson(item, "model_sku");
    // An empty SKU is invalid without a lookup.
    return !sku.empty() && ident_.BuscaProdutoItemEstoque(tr, sku, 0).has_value();
}

void TGravadorShopee::aplicarPagamento(Transaction& tr, int row, const std::string& numero, const Json& escrow)
{
    TPedidoShopee& p = pedidos_[numero];
    // The dataset is not undone by the savepoint, so its content is restored by hand when anything
    // below throws.
    const db::Value conteudoAntes = ds_.value(row, "CONTEUDO_ORIG_PE");
    try {
        auto n = [&](const char* chave) { return numeroJson(valorJson(escrow, {chave})); };
        // The content becomes "Order: " plus the stored order, then " Escrow: " plus the
        // settlement JSON.
        ds_.setValue(row, "CONTEUDO_ORIG_PE", "Order: " + conteudoAntes.asString() + " Escrow: " + escrow.dump());
        const Decimal total = n("buyer_total_amount");
        ds_.setValue(row, "VALOR_TOTAL_PEDIDO_PE", total);
        // Amount to receive: total plus marketplace subsidies minus fees, taxes, refunds and
        // shipping; e.g. total 100, shopee_discount 5, commission 12, service 3, shipping 10 gives
        // 80.
        const Decimal receber = total + n("shopee_discount") + n("voucher_from_shopee") + n("coins") +
                                n("payment_promotion") - n("buyer_transaction_fee") - n("commission_fee") -
                                n("service_fee") - n("seller_transaction_fee") - n("seller_coin_cash_back") -
                                n("escrow_tax") - n("drc_adjustable_refund") - n("buyer_paid_shipping_fee");
        ds_.setValue(row, "VALOR_RECEBER_PEDIDO_PE", receber.rounded(8));
        ds_.setValue(row, "VALOR_DESCTO_PE", n("voucher_from_seller").rounded(2));
        ds_.setValue(row, "VR_CUSTO_ENTREGA_PE", n("buyer_paid_shipping_fee").rounded(2));

        const std::int64_t id = idPe(row);
        // The items are rebuilt from the settlement, replacing the items written by
        // gravarRefresco.
        ped_.ExcluirEPedidosItens(tr, id);
        Decimal reducao;
        if (const Json& itens = valorJson(escrow, {"items"}); itens.is_array())
            for (const Json& item : itens) {
                orders::TEPedidoItem i;
                i.CodProduto = textoJson(item, "item_sku");
                i.Sku = textoJson(item, "model_sku");
                i.CodVariacao = textoJson(item, "model_id");
                i.ItemId = textoJson(item, "item_id");
                i.Qtde = numeroJson(valorJson(item, {"quantity_purchased"}));
                // Item prices come from the item when it has original_price, otherwise from the
                // settlement's own fields; when neither has it, the prices stay at their defaults.
                if (item.contains("original_price")) {
                    i.Preco = numeroJson(valorJson(item, {"discounted_price"}));
                    i.PrecoOriginal = numeroJson(valorJson(item, {"original_price"}));
                } else if (escrow.contains("original_price")) {
                    i.Preco = n("original_cost_of_goods_sold");
                    i.PrecoOriginal = n("original_price");
                }
                // e.g. original 50 and discounted 40 add 10; gerarPedVenda divides these prices by
                // quantity, so they are taken as the line's totals.
                reducao += i.PrecoOriginal - i.Preco;
                ped_.IncluirEPedidoItem(tr, id, i);
            }
        p.escrow = escrow;
        p.reducaoPreco = reducao;
    } catch (...) {
        ds_.setValue(row, "CONTEUDO_ORIG_PE", conteudoAntes);
        throw;
    }
}

std::string TGravadorShopee::gerarPedVenda(Transaction& tr, int row, const std::string& numero,
                                           std::int32_t codCliente)
{
    // operator[] gives an empty entry for an order that was never refreshed or settled, so its
    // amounts read as zero.
    const TPedidoShopee& p = pedidos_[numero];
    auto n = [&](const char* chave) { return numeroJson(valorJson(p.escrow, {chave})); };

    orders::TPedVenda pv;
    pv.NUM_PV = pedVenda_.NovoNumeroECommerce(tr);
    pv.CODCLI_PV = codCliente;
    pv.EMISSAO_PV = dataUnix(valorJson(p.ordem, {"create_time"}));
    pv.REPRES_PV = m_.FIdRepresPadrao;
    // Discount is the seller voucher plus the items' price reductions, e.g. 5 plus 10 gives 15.
    pv.VRDESCTO_PV = n("voucher_from_seller") + p.reducaoPreco;
    pv.VRFRETE_PV = n("buyer_paid_shipping_fee");
    // A profile freight type of 1 or more wins; otherwise it is 2 when the buyer paid freight and
    // 1 when not.
    if (m_.FTipoFretePadrao >= 1)
        pv.TPFRETE_PV = m_.FTipoFretePadrao;
    else
        pv.TPFRETE_PV = pv.VRFRETE_PV > Decimal{} ? 2 : 1;
    pv.USUARIO_INC_PV = "SHOPEE";
    pv.TABELA_PRECOS_PV = m_.FIdTabPrecosPadrao;
    if (auto c = pedVenda_.ComissaoRepresentante(tr, m_.FIdRepresPadrao)) {
        pv.COMISSFAT_PV = c->first;
        pv.COMISSREC_PV = c->second;
    }
    pv.NUMPEDCLI_PV = numero;
    pv.PRAZOPAGTO_PV = m_.FIdPrazoPadrao;
    pv.TRANSP_PV = m_.FIdTranspPadrao;
    pv.FILIAL_PV = m_.FFilialPedido;
    pv.ID_PERFIL_INTEGRACAO_PV = m_.FPerfilIntegracao;
    pv.DESCTO_PRUNITARIO_PV = m_.FDesctoNaoDestacNFPedido;
    pv.ID_E_PEDIDO_PV = idPe(row);
    pedVenda_.IncluirPedVenda(tr, pv);
    m_.dm().GravarLog(pv.NUM_PV, "PEDVENDA", "INSERIDO - SHOPEE", "INSERIDO", "INSERIDO", tr);
    m_.dm().GravarLog(pv.NUM_PV, "PEDVENDA", "NUMPEDCLI", "", numero, tr);

    const auto entrega = dataUnix(valorJson(p.ordem, {"ship_by_date"}));
    int linhaPv = 0;
    // Reads the items written by aplicarPagamento in this same transaction.
    for (const db::Row& item : ped_.AbrirEPedidosItens(tr, idPe(row))) {
        const std::string variacao = item["COD_VARIACAO_PI"].asString();
        std::optional<catalogue::TItemEstoqueProduto> est;
        // The variation link is tried first; without a usable link the item is looked up by its
        // SKU.
        if (!variacao.empty())
            if (auto v = ident_.BuscaVinculoVariacao(tr, m_.FPerfilIntegracao, variacao); v && v->IdProdItemEstoque > 0)
                est = ident_.BuscaProdutoItemEstoque(tr, "", v->IdProdItemEstoque);
        if (!est) est = ident_.BuscaProdutoItemEstoque(tr, item["SKU_PI"].asString(), 0);
        if (!est) {
            // The first unmatched item stops the loop; the SKU result then makes executar roll
            // back everything written for this order.
            definirResultado(row, kSkuInvalido);
            break;
        }
        const Decimal q = item["QTDE_PI"].asDecimal();
        // Unit prices at 8 decimals, e.g. original total 90 for 3 units gives 30.
        const Decimal bruto = Decimal::divide(item["PRECO_ORIGINAL_PI"].asDecimal(), q, 8);
        const Decimal liquido = Decimal::divide(item["PRECO_PI"].asDecimal(), q, 8);

        // Reserved stock first, then free stock.
        TListaItemOrigem origens;
        // Reservations are used in the order returned, e.g. 5 wanted with reservations of 3 and 4
        // takes 3, then 2.
        double falta = q.toDouble();
        for (const auto& r : estoque_.VerificaItensReservados(tr, m_.FPerfilIntegracao, m_.FGrupo,
                                                              m_.FEstoqueUnificado, est->TAMANHO_PI, est->PADRON_PI,
                                                              est->PROD_PI)) {
            if (falta <= 0) break;
            const double tomar = std::min(r.QTPED_IT, falta);
            if (tomar <= 0) continue;
            origens.push_back({r.PEDIDO_IT, r.ITEM_IT, r.CODESTOQUE_IT, tomar, variacao});
            falta -= tomar;
        }
        // Whatever no reservation covered is taken from free stock, and origens is passed along
        // with it.
        if (falta > 0)
            m_.MovimentacaoEstoque(tr, falta, 0, pv.NUM_PV, est->PROD_PI, est->PADRON_PI, est->MARCA_PR,
                                   est->TAMANHO_PI, variacao, origens);

        for (const TItemOrigem& o : origens) {
            orders::TItemPedVenda it;
            it.PEDIDO_IT = pv.NUM_PV;
            // Line numbers keep counting across items, so each source of stock becomes its own
            // line.
            it.ITEM_IT = orders::TPedVendaERP::NumeroItem(++linhaPv);
            it.PROD_IT = est->PROD_PI;
            it.PADRON_IT = est->PADRON_PI;
            it.MARCA_IT = est->MARCA_PR;
            it.TAMA_IT = est->TAMANHO_PR;
            it.DTENTREGA_IT = entrega;
            // "R" for a line taken from a reservation, "B" for one from free stock.
            it.SIT_IT = o.Pedido.empty() ? "B" : "R";
            it.PRECO_IT = bruto;
            // Quantity at 4 decimals; the net price of the line is the unit net price times it.
            const Decimal qtde = Decimal::fromDouble(o.Qtde, 4);
            it.PRLIQ_IT = liquido * qtde;
            // A "*" size is written as "00".
            it.TAM_IT = est->TAMANHO_PI == "*" ? "00" : est->TAMANHO_PI;
            it.QTPED_IT = qtde;
            if (o.CodEstoque != 0) it.CODESTOQUE_IT = o.CodEstoque;
            pedVenda_.IncluirItem(tr, it);

            const std::string chave = pv.NUM_PV + "|" + it.ITEM_IT;
            m_.dm().GravarLog(chave, "ITENSPV", "INSERIDO - SHOPEE", "INSERIDO", "INSERIDO", tr);
            m_.dm().GravarLog(chave, "ITENSPV", "PROD_IT", "", it.PROD_IT, tr);
            m_.dm().GravarLog(chave, "ITENSPV", "PADRON_IT", "", it.PADRON_IT, tr);
            const std::string chaveGrade = chave + "|" + est->TAMANHO_PI;
            m_.dm().GravarLog(chaveGrade, "ITENSPVGRADE", "INSERIDO - SHOPEE", "INSERIDO", "INSERIDO", tr);
            m_.dm().GravarLog(chaveGrade, "ITENSPVGRADE", "QTPED_IT", "", qtde.toString(), tr);
            m_.dm().GravarLog(chaveGrade, "ITENSPVGRADE", "CODESTOQUE_IT", "", std::to_string(o.CodEstoque), tr);

            // Each reservation used is reduced by the amount taken from it.
            if (!o.Pedido.empty()) estoque_.AbaterReserva(tr, o.Pedido, o.Item, o.Qtde);
            if (m_.FEstoqueUnificado) m_.AdicionarProdutoLista(tr, produtosSincronizar_, o.NorvikIdEComm);
            // Links the staged item to each sales-order line made from it.
            pedVenda_.VincularItemEPedido(tr, item["ID_PI"].asInt(), pv.NUM_PV, it.ITEM_IT);
        }
    }
    return pv.NUM_PV;
}

}  // namespace

void TIntegracao::GravarPedidoShopee(const std::string& pListaPedidos)
{
    TGravadorShopee(*this).executar(pListaPedidos);
}

void TIntegracao::ReenviarEstoqueGrupo(const TListaProdutos& lista, const std::string& funcao,
                                       const std::function<void(const TRegProd&, std::int64_t idLog)>& enviar)
{
    // The log entry is written and committed first, even when the list is empty, and its id is
    // passed to each send.
    std::int64_t idLog = 0;
    {
        Transaction tr(dm().fdConKVR());
        idLog = catalogue::TEstoque(dm()).InsereLogAtualizacaoEstoque(tr, FGrupo, funcao);
        tr.commit();
    }
    if (lista.empty()) return;
    const std::int32_t original = FPerfilIntegracao;
    // The destructor puts the original profile back on every exit, including a throw; a failure
    // there is logged, not thrown.
    struct Restaurar {
        TIntegracao& m;
        std::int32_t perfil;
        ~Restaurar()
        {
            try {
                if (m.FPerfilIntegracao != perfil) m.SetPerfilIntegracao(perfil);
            } catch (const std::exception& e) {
                m.AddLogFile(std::string("Erro ao selecionar o perfil novamente: ") + e.what());
            }
        }
    } restaurar{*this, original};
    // The loop walks a copy of the group's profile list while SetPerfilIntegracao switches
    // profiles.
    const TListaPerfis perfis = FListaPerfisGrupo;
    for (const TPerfil& perfil : perfis) {
        dm().sink().linha("");
        dm().sink().linha("Perfil: " + perfil.Descricao);
        SetPerfilIntegracao(perfil.Codigo);
        TListaProdutos atualizar;
        // The products to update are recomputed under each profile.
        PreencheListaAtualizar(lista, atualizar);
        // Only products with variations are sent, and only when a send function was given.
        for (const TRegProd& prod : atualizar)
            if (!prod.ListaVariacoes.empty() && enviar) enviar(prod, idLog);
    }
}

}  // namespace nmp::engine
