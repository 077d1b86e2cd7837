/*
 * Writes staged marketplace orders into the ERP as sales orders, loading the run's list in
 * stretches of kPedidosPorEtapa orders and letting many orders share one batch transaction. For
 * each order Executar claims the staged row, applies the reader's parts, validates the items,
 * resolves the customer, builds the sales order with its lines and stock movements, and saves the
 * staged row's new state, all inside a savepoint so that a failure undoes only that order.
 * Outcomes reached inside a batch wait in aAvisar_ and reach the sink only after the commit; a
 * failed commit restores every batched row and marks it with the commit error. Concurrency
 * conflicts restart an order from its row as read, up to kTentativasConflito tries.
 */
#include "orders/core/GravacaoPedidos.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace nmp::orders {

using db::Decimal;
using db::Transaction;

// rfind(x, 0) == 0 is a prefix test, so an outcome made of a failure prefix followed by details,
// as kResultadoErroInserir plus a message, still counts.
bool resultadoDeFalha(const std::string& resultado)
{
    for (const std::string& falha : {kResultadoIncompleto, kResultadoErroBuscar, kResultadoErroInserir,
                                      kResultadoEmProcessamento, kResultadoRemovido})
        if (resultado.rfind(falha, 0) == 0) return true;
    return false;
}

TGravacaoPedidos::TGravacaoPedidos(db::TdmPrinc& dm, TdmPedidos& ped, TDestinoPedidos destino)
    : dm_(&dm),
      ped_(&ped),
      ds_(ped.fdQryEPed),
      destino_(std::move(destino)),
      ident_(dm),
      estoque_(dm),
      clientes_(dm),
      lista_(ped.PedidosGravacao),
      fResultadoLista_(CampoResultado(lista_)),
      fNumeroLista_(lista_.fieldIndex("NUM_PEDIDO_PE"))
{
    // The list's rows by number: an index of the rows, not a copy of every
    // number, is what a run of ten thousand orders keeps.
    naLista_.resize(std::size_t(lista_.rowCount()));
    // Sorting row indices by order number lets linhaNaLista binary-search; rows with the same
    // number end up next to each other.
    for (int r = 0; r < lista_.rowCount(); ++r) naLista_[std::size_t(r)] = r;
    std::sort(naLista_.begin(), naLista_.end(), [&](int a, int b) {
        return lista_.value(a, fNumeroLista_).asString() < lista_.value(b, fNumeroLista_).asString();
    });
}

int TGravacaoPedidos::linhaNaLista(const std::string& numero) const
{
    // lower_bound finds the first row whose number is not less than 'numero'; equality is then
    // checked, so for numbers A, B, D a search for C lands on D and gives -1.
    auto it = std::lower_bound(naLista_.begin(), naLista_.end(), numero, [&](int r, const std::string& n) {
        return lista_.value(r, fNumeroLista_).asString() < n;
    });
    return it != naLista_.end() && lista_.value(*it, fNumeroLista_).asString() == numero ? *it : -1;
}

void TGravacaoPedidos::abrirTrecho(const std::vector<std::string>& numeros)
{
    std::vector<std::int64_t> ids;
    // Numbers missing from the list are skipped, so the stretch may load fewer rows than numbers.
    for (const std::string& n : numeros)
        if (const int r = linhaNaLista(n); r >= 0) ids.push_back(lista_.value(r, "ID_PE").asInt());
    ped_->AbrirTrechoEPedidos(ids);
    fResultado_ = CampoResultado(ds_);
    linhas_.clear();
    // linhas_ maps each loaded number to its row in ds_; Linha answers from it and gives -1 for
    // numbers outside the stretch.
    for (int r = 0; r < ds_.rowCount(); ++r) linhas_.emplace(ds_.value(r, "NUM_PEDIDO_PE").asString(), r);
}

void TGravacaoPedidos::fecharTrecho()
{
    // The reader's state is dropped and the open batch committed first, so the copy below carries
    // committed outcomes, or the restored rows and the commit error when the commit failed.
    leitura_.reset();
    confirmarLote();
    // What the outcome list shows of the stretch's orders; their whole rows
    // go with the next stretch.
    for (int r = 0; r < ds_.rowCount(); ++r) {
        const int l = linhaNaLista(ds_.value(r, "NUM_PEDIDO_PE").asString());
        if (l < 0) continue;
        lista_.setValue(l, "NUM_PEDVENDA_PE", ds_.value(r, "NUM_PEDVENDA_PE"));
        lista_.setValue(l, fResultadoLista_, ds_.value(r, fResultado_));
    }
    // The list's change log would keep a copy of every row as it was read.
    lista_.mergeChangeLog();
}

int TGravacaoPedidos::Linha(const std::string& numero) const
{
    auto it = linhas_.find(numero);
    return it == linhas_.end() ? -1 : it->second;
}

std::string TGravacaoPedidos::Resultado(int row) const { return ds_.value(row, fResultado_).asString(); }

// Outside a batch the sink hears the outcome at once; inside one the row is queued and
// confirmarLote reports it once, after the commit.
void TGravacaoPedidos::DefinirResultado(int row, const std::string& texto)
{
    ds_.setValue(row, fResultado_, texto);
    // Inside the shared transaction the outcome holds only once it commits.
    if (lote_)
        aAvisar_.push_back(row);
    else
        dm_->sink().resultado(ds_.value(row, "NUM_PEDIDO_PE").asString(), texto);
}

std::int64_t TGravacaoPedidos::IdPe(int row) const { return ds_.value(row, "ID_PE").asInt(); }

bool TGravacaoPedidos::SemPedVenda(int row) const { return ds_.value(row, "NUM_PEDVENDA_PE").isNull(); }

// Audit key of a staged order: the profile and the marketplace number joined by "|", so profile 7
// and order 123 give "7|123".
std::string TGravacaoPedidos::ChaveAuditoria(const std::string& numero) const
{
    return std::to_string(destino_.Perfil) + "|" + numero;
}

void TGravacaoPedidos::Log(const std::string& texto) const { dm_->AddLogFile("MPErrorLog.log", texto); }

// Writes one row with its refreshed values in a transaction of its own, outside the batch: claim,
// apply, save the staged row, commit. A conflict restores the row as read and starts over while
// tries remain; any other error, or the last conflict, is only logged and nothing of the row is
// saved.
void TGravacaoPedidos::SalvarLinha(int row, const std::string& numero, const TRefrescoPedido& valores)
{
    const std::vector<db::Value> antes = ValoresDaLinha(row);
    for (int tentativa = 1;; ++tentativa) {
        try {
            Transaction tr(dm_->fdConKVR());
            // A row that is gone or written elsewhere returns without committing, and the
            // transaction is dropped with it.
            if (!Reivindicar(tr, row)) return;
            TEntregas entregas;
            aplicar(tr, row, numero, valores, entregas);
            ped_->GravarEPedido(tr, row);
            tr.commit();
            return;
        } catch (const std::exception& e) {
            if (conflitoConcorrente(e) && tentativa < kTentativasConflito) {
                RestaurarLinha(row, antes);
                continue;
            }
            Log("Erro ao gravar o pedido " + numero + ": " + e.what());
            return;
        }
    }
}

std::vector<db::Value> TGravacaoPedidos::ValoresDaLinha(int row) const
{
    std::vector<db::Value> v;
    for (int f = 0; f < ds_.fieldCount(); ++f) v.push_back(ds_.value(row, f));
    return v;
}

void TGravacaoPedidos::RestaurarLinha(int row, const std::vector<db::Value>& valores)
{
    for (int f = 0; f < ds_.fieldCount(); ++f) ds_.setValue(row, f, valores[std::size_t(f)]);
}

bool TGravacaoPedidos::Reivindicar(Transaction& tr, int row)
{
    // No value means the staged order is gone; a null means it has no sales order yet and may be
    // written; any other value is what another writer stored.
    const std::optional<db::Value> estado = ped_->ReivindicarEPedido(tr, IdPe(row));
    if (!estado) {
        DefinirResultado(row, kResultadoRemovido);
        return false;
    }
    if (estado->isNull()) return true;
    // Another writer finished the order since it was read: what it wrote
    // stands, and the row read before is not written back.
    ds_.setValue(row, "NUM_PEDVENDA_PE", *estado);
    const std::string estadoTexto = estado->asString();
    // A value starting "EC" is reported as a link to that sales order; anything else, such as a
    // reason code, as handled by another station.
    DefinirResultado(row, estadoTexto.rfind("EC", 0) == 0 ? "Pedido já importado. Vinculado ao Pedido: " + estadoTexto
                                                           : "Pedido já processado por outra estação: " + estadoTexto);
    return false;
}

// Gives the first problem as text, or empty when every item passes: at least one item, each with a
// positive whole quantity and non-negative prices. Items are named by SKU_PI, or COD_PRODUTO_PI
// when the SKU is null or empty. A quantity of 2.5 rounds to another value and is rejected; a
// price of 0 passes.
std::string TGravacaoPedidos::ValidarItens(const std::vector<db::Row>& itens)
{
    if (itens.empty()) return "O pedido não tem itens.";
    for (const db::Row& item : itens) {
        const std::string codigo = item["SKU_PI"].isNull() || item["SKU_PI"].asString().empty()
                                       ? item["COD_PRODUTO_PI"].asString()
                                       : item["SKU_PI"].asString();
        const db::Value& q = item["QTDE_PI"];
        if (q.isNull() || q.asDecimal() <= Decimal(0) || q.asDecimal().rounded(0) != q.asDecimal())
            return "O item " + codigo + " tem quantidade inválida: " + (q.isNull() ? "vazia" : q.asDecimal().toString()) + ".";
        for (const char* campo : {"PRECO_PI", "PRECO_ORIGINAL_PI"}) {
            const db::Value& v = item[campo];
            if (v.isNull() || v.asDecimal() < Decimal(0))
                return "O item " + codigo + " tem preço inválido: " + (v.isNull() ? "vazio" : v.asDecimal().toString()) + ".";
        }
    }
    return {};
}

// A variation linked to item 0 is rejected outright, one linked to an existing item is accepted;
// any other case, a missing link included, falls back to the SKU, and an empty SKU fails.
bool TGravacaoPedidos::itemValido(Transaction& tr, const std::string& variacao, const std::string& sku)
{
    if (!variacao.empty()) {
        if (auto v = vinculo(tr, variacao)) {
            if (v->IdProdItemEstoque == 0) return false;
            if (v->IdProdItemEstoque >= 1 && v->ItemExiste) return true;
        }
    }
    return !sku.empty() && itemEstoque(tr, sku, 0).has_value();
}

// Caches each variation's lookup, misses included since the empty optional is stored too, so a
// variation is queried once per stretch; Executar clears the cache between stretches.
std::optional<catalogue::TVinculoVariacao> TGravacaoPedidos::vinculo(Transaction& tr, const std::string& variacao)
{
    auto it = vinculos_.find(variacao);
    if (it == vinculos_.end()) it = vinculos_.emplace(variacao, ident_.BuscaVinculoVariacao(tr, destino_.Perfil, variacao)).first;
    return it->second;
}

// Same caching keyed by SKU and id together; gravarLinhas asks with an empty SKU and a linked id,
// or with a SKU and id 0.
std::optional<catalogue::TItemEstoqueProduto> TGravacaoPedidos::itemEstoque(Transaction& tr, const std::string& sku,
                                                                           std::int32_t id)
{
    const auto chave = std::make_pair(sku, id);
    auto it = itensEstoque_.find(chave);
    if (it == itensEstoque_.end()) it = itensEstoque_.emplace(chave, ident_.BuscaProdutoItemEstoque(tr, sku, id)).first;
    return it->second;
}

// Runs the numbers stretch by stretch until all are done or the sink is cancelled: commit what is
// pending, load the stretch's rows, clear the caches, let the reader prepare, then write each
// order into the shared batch and commit whenever loteCheio says so.
void TGravacaoPedidos::Executar(ILeitorPedidos& leitor, const std::vector<std::string>& numeros)
{
    // Each order runs the same few dozen statements: prepared once per run.
    db::CacheComandos cache(dm_->fdConKVR());
    try {
        for (std::size_t etapa = 0; etapa < numeros.size() && !dm_->sink().cancelado(); etapa += kPedidosPorEtapa) {
            const std::vector<std::string> trecho(
                numeros.begin() + std::ptrdiff_t(etapa),
                numeros.begin() + std::ptrdiff_t(std::min(numeros.size(), etapa + kPedidosPorEtapa)));
            // What the reader does ahead (its own transactions included) starts
            // with no order of this run still uncommitted.
            fecharTrecho();
            abrirTrecho(trecho);
            vinculos_.clear();
            itensEstoque_.clear();
            leitor.Preparar(*this, trecho);
            leitura_.reset();
            for (std::size_t i = 0; i < trecho.size(); ++i) {
                const std::string& numero = trecho[i];
                const int row = Linha(numero);
                // Numbers absent from the list or the stretch are skipped without a progress
                // report.
                if (row < 0) continue;
                if (dm_->sink().cancelado()) break;
                // Progress counts across the run: the 3rd order of the stretch starting at etapa
                // 50 is reported as 53 of numeros.size().
                dm_->sink().progresso(int(etapa + i + 1), int(numeros.size()), numero);
                // Orders the reader reports as closed are released without being written.
                if (leitor.Encerrado(numero)) {
                    leitor.Liberar(numero);
                    continue;
                }
                // Another workstation writing the same order, or orders of the
                // same goods, makes this one wait or conflict: the orders before
                // it are committed, and it is tried again from the start in a
                // new transaction, its row as it was read.
                const std::vector<db::Value> antes = ValoresDaLinha(row);
                for (int tentativa = 1;; ++tentativa) {
                    // Length of the sync queue before this try, so a failed try can cut the queue
                    // back to it.
                    const std::size_t sincronizar = produtosSincronizar_.size();
                    try {
                        gravarPedido(leitor, lote(), row, numero);
                        // The row as read and that queue length travel with the batch entry, so
                        // confirmarLote can undo both when the commit fails.
                        noLote_.push_back({row, antes, sincronizar});
                        ++pedidosNoLote_;
                        break;
                    } catch (const std::exception& e) {
                        // Undoes the failed try in memory: row values, products queued for sync,
                        // and any outcome it queued for the sink.
                        RestaurarLinha(row, antes);
                        produtosSincronizar_.resize(sincronizar);
                        aAvisar_.erase(std::remove(aAvisar_.begin(), aAvisar_.end(), row), aAvisar_.end());
                        // Only conflicts are retried; any other error leaves through the outer
                        // handler, which still commits the orders already written.
                        if (!conflitoConcorrente(e)) throw;
                        // The batch is committed before the retry, so the next try opens a fresh
                        // transaction through lote().
                        confirmarLote();
                        if (tentativa < kTentativasConflito) continue;
                        Log("Pedido " + numero + " em conflito com outra estação: " + e.what());
                        // With the batch just committed this outcome goes to the sink at once.
                        DefinirResultado(row, kResultadoEmProcessamento);
                        break;
                    }
                }
                leitor.Liberar(numero);
                if (loteCheio()) confirmarLote();
            }
        }
    } catch (...) {
        // The orders written whole before the failure are kept.
        fecharTrecho();
        throw;
    }
    fecharTrecho();
}

// Opens the batch on first use and starts its clock, so a stretch with nothing to write opens no
// transaction.
db::Transaction& TGravacaoPedidos::lote()
{
    if (!lote_) {
        lote_.emplace(dm_->fdConKVR());
        inicioLote_ = std::chrono::steady_clock::now();
    }
    return *lote_;
}

bool TGravacaoPedidos::loteCheio() const
{
    // Full at PedidosPorTransacao orders, a setting below 1 counting as 1, or after
    // IntervaloTransacaoMs; with settings 20 and 5000, whichever comes first.
    return lote_ && (pedidosNoLote_ >= std::max(1, destino_.PedidosPorTransacao) ||
                     std::chrono::steady_clock::now() - inicioLote_ >=
                         std::chrono::milliseconds(destino_.IntervaloTransacaoMs));
}

void TGravacaoPedidos::confirmarLote()
{
    // The pending orders and outcomes are taken and the members emptied before committing, so the
    // next batch starts clean whatever happens below.
    std::vector<TPedidoNoLote> pedidos = std::move(noLote_);
    std::vector<int> avisar = std::move(aAvisar_);
    noLote_.clear();
    aAvisar_.clear();
    pedidosNoLote_ = 0;
    if (lote_) {
        std::string falha;
        try {
            // A batch in which an order could not be rolled back to its savepoint holds that
            // order's partial writes, so it is never committed.
            if (loteQuebrado_) throw std::runtime_error("a transação não pôde desfazer um pedido com erro.");
            lote_->commit();
        } catch (const std::exception& e) {
            falha = e.what();
        }
        lote_.reset();  // rolls back what the commit did not keep
        loteQuebrado_ = false;
        if (!falha.empty()) {
            Log("Erro ao confirmar a gravação de " + std::to_string(pedidos.size()) + " pedido(s): " + falha);
            // Cuts the sync queue back to its length before the batch's first order, dropping what
            // the lost orders added.
            if (!pedidos.empty()) produtosSincronizar_.resize(pedidos.front().sincronizar);
            for (const TPedidoNoLote& p : pedidos) {
                RestaurarLinha(p.row, p.antes);
                // Queued rows report this error text below in place of the outcome the commit
                // lost.
                ds_.setValue(p.row, fResultado_, kResultadoErroInserir + falha);
            }
        }
    }
    // Each order once, in the order its outcome was first reached.
    std::set<int> avisados;
    // The set drops repeats and rows with an empty outcome are not reported.
    for (int row : avisar)
        if (avisados.insert(row).second && !Resultado(row).empty())
            dm_->sink().resultado(ds_.value(row, "NUM_PEDIDO_PE").asString(), Resultado(row));
}

// Wraps one order in a savepoint of the batch: kept when escreverPedido returns true, rolled back
// when it returns false or throws. A rollback or release that fails marks the batch broken, so
// confirmarLote will not commit it.
void TGravacaoPedidos::gravarPedido(ILeitorPedidos& leitor, Transaction& tr, int row, const std::string& numero)
{
    constexpr const char* kPontoPedido = "NMP_PEDIDO";
    tr.savepoint(kPontoPedido);
    bool manter = false;
    try {
        manter = escreverPedido(leitor, tr, row, numero);
    } catch (...) {
        try {
            tr.rollbackToSavepoint(kPontoPedido);
        } catch (const std::exception& e) {
            loteQuebrado_ = true;
            Log("Erro ao desfazer o pedido " + numero + ": " + e.what());
        }
        throw;
    }
    try {
        if (manter)
            tr.releaseSavepoint(kPontoPedido);
        else
            tr.rollbackToSavepoint(kPontoPedido);
    } catch (const std::exception& e) {
        loteQuebrado_ = true;
        throw;
    }
}

bool TGravacaoPedidos::escreverPedido(ILeitorPedidos& leitor, Transaction& tr, int row, const std::string& numero)
{
    // What the reader settled, the ERP order and the staged row's new state
    // of an order go in together after the staged row is claimed: the
    // reader's part is kept when the ERP order fails (the savepoint), and a
    // run cut short leaves whole orders only.
    constexpr const char* kPontoPedVenda = "NMP_PEDVENDA";
    // A row that cannot be claimed returns false and nothing of the order is kept.
    if (!Reivindicar(tr, row)) return false;
    TEntregas entregas;
    // The reader's parts go in before the sales order's savepoint, so they survive a failed sales
    // order.
    for (const TRefrescoPedido& parte : leitor.AntesDoPedido(*this, row, numero))
        aplicarParte(tr, row, numero, parte, entregas);

    // ---- The ERP order.
    std::string numPv;
    std::int32_t codCliente = 0;
    bool pontoPedVenda = false;
    // An outcome already set before this point skips the sales order and goes straight to closing.
    if (Resultado(row).empty()) {
        try {
            tr.savepoint(kPontoPedVenda);
            pontoPedVenda = true;
            Log("GerarPedVenda: " + numero);
            const std::vector<db::Row> itens = ped_->AbrirEPedidosItens(tr, IdPe(row));
            if (std::string erro = ValidarItens(itens); !erro.empty()) {
                // The order stays pending: a later run writes it once the
                // marketplace's data is right.
                DefinirResultado(row, kResultadoIncompleto + erro);
            } else {
                const TPedidoMarketplace pedido = leitor.Pedido(*this, row, numero);
                codCliente = clienteDoPedido(tr, row, pedido);
                // A customer code of zero or below is an error and the catch below turns it into
                // an insert failure.
                if (codCliente <= 0) throw std::runtime_error("Erro ao importar cliente.");
                // A sales order already made for this number and profile is linked instead of
                // created, and the customer writes above are kept with it.
                if (std::string existente = ped_->VerificaDuplicidade(tr, numero, destino_.Perfil);
                    !existente.empty()) {
                    ds_.setValue(row, "NUM_PEDVENDA_PE", existente);
                    ped_->GravarEPedido(tr, row);
                    DefinirResultado(row, "Pedido já importado. Vinculado ao Pedido: " + existente);
                    return true;
                }
                numPv = gerarPedVenda(tr, row, numero, pedido, codCliente, itens, entregas);
                // gravarLinhas may have set kResultadoSkuInvalido; the log line is written only
                // when no outcome was set.
                if (Resultado(row).empty()) Log("PedVenda Gerado: " + numPv);
            }
        } catch (const std::exception& e) {
            // Conflicts escape so that Executar retries the whole order.
            if (conflitoConcorrente(e)) throw;
            Log(std::string("Erro ao gerar PedVenda: ") + e.what());
            // A cancelled marker is kept; any other value is cleared.
            if (ds_.value(row, "NUM_PEDVENDA_PE").asString() != kEstadoCancelado)
                ds_.setValue(row, "NUM_PEDVENDA_PE", db::Value());
            DefinirResultado(row, kResultadoErroInserir + e.what());
        }
    }

    // ---- Closing the order.
    if (!Resultado(row).empty()) {
        // Whatever the ERP order had written goes back: customer, sales
        // order, lines, stock, reservations.
        if (pontoPedVenda) tr.rollbackToSavepoint(kPontoPedVenda);
        // An unknown SKU stores "SKUINV", the marker the error screen lists and its release
        // clears.
        if (Resultado(row) == kResultadoSkuInvalido) ds_.setValue(row, "NUM_PEDVENDA_PE", std::string("SKUINV"));
        try {
            // Saves the staged row with its outcome; true keeps the reader's parts and this save
            // while the sales order stays undone.
            ped_->GravarEPedido(tr, row);
            return true;
        } catch (const std::exception& e) {
            if (conflitoConcorrente(e)) throw;
            Log("Erro ao gravar o pedido " + numero + ": " + e.what());
            // false rolls back the whole order, the reader's parts included.
            return false;
        }
    }
    // Kept so that a failed final save can restore the row's customer.
    const db::Value clienteAntes = ds_.value(row, "COD_CLI_PE");
    try {
        ds_.setValue(row, "COD_CLI_PE", codCliente);
        ds_.setValue(row, "NUM_PEDVENDA_PE", numPv);
        // The audit entry records NUM_PEDVENDA_PE going from empty to the new number, in the same
        // transaction.
        dm_->GravarLog(ChaveAuditoria(numero), "E_PEDIDOS", "NUM_PEDVENDA_PE", "", numPv, tr);
        ped_->GravarEPedido(tr, row);
        DefinirResultado(row, kResultadoImportado);
        return true;
    } catch (const std::exception& e) {
        // Nothing of the order is kept: it stays pending for the next run.
        ds_.setValue(row, "COD_CLI_PE", clienteAntes);
        ds_.setValue(row, "NUM_PEDVENDA_PE", db::Value());
        if (conflitoConcorrente(e)) throw;
        Log(std::string("Erro ao gerar PedVenda: ") + e.what());
        DefinirResultado(row, kResultadoErroInserir + e.what());
        // false rolls the whole order back to its savepoint, sales order included, leaving it
        // pending.
        return false;
    }
}

// Looks the customer up by CpfCnpj, updating it when found and inserting it otherwise; a code of
// zero or below from either path throws.
std::int32_t TGravacaoPedidos::cliente(Transaction& tr, TDadosCliente cli)
{
    std::int32_t cod = clientes_.VerificaCliente(cli.CpfCnpj, tr);
    if (cod > 0)
        clientes_.AtualizarCliente(cod, cli, tr);
    else
        cod = clientes_.InserirCliente(cli, tr);
    if (cod <= 0) throw std::runtime_error("Erro ao importar cliente.");
    return cod;
}

std::int32_t TGravacaoPedidos::clienteDoPedido(Transaction& tr, int row, const TPedidoMarketplace& p)
{
    // Order of precedence: a code the reader resolved, then a known customer found by the row's
    // CNPJ_CPF_CLI_PE, then the reader's full customer data.
    if (p.CodCliente) return *p.CodCliente;
    if (p.ManterClienteConhecido) {
        const std::int32_t cod = clientes_.VerificaCliente(ds_.value(row, "CNPJ_CPF_CLI_PE").asString(), tr);
        if (cod > 0) return cod;
        // Known when the order was read, gone since: its address was not read.
        if (!p.ClienteNovo) throw std::runtime_error("Erro ao importar cliente.");
        return clientes_.GravarNovoCliente(*p.ClienteNovo, tr, p.EntregaClienteNovo ? &*p.EntregaClienteNovo : nullptr);
    }
    TDadosCliente c = p.Cliente;
    // When UFPorNome is set, the UF field is first converted through getSiglaUF.
    if (p.UFPorNome) c.UF = clientes_.getSiglaUF(c.UF, tr);
    return cliente(tr, std::move(c));
}

std::string TGravacaoPedidos::gerarPedVenda(Transaction& tr, int row, const std::string& numero,
                                            const TPedidoMarketplace& p, std::int32_t codCliente,
                                            const std::vector<db::Row>& itens, const TEntregas& entregas)
{
    TPedVenda pv;
    pv.NUM_PV = pedVenda_.NovoNumeroECommerce(tr);
    pv.CODCLI_PV = codCliente;
    pv.EMISSAO_PV = p.Emissao;
    pv.REPRES_PV = destino_.Representante;
    pv.VRDESCTO_PV = p.Desconto;
    pv.VRFRETE_PV = p.Frete;
    // Freight type: the destination's default when set, else the marketplace's, else 2 with a
    // freight value and 1 without; no defaults and freight 15.00 give 2.
    if (destino_.TipoFretePadrao >= 1)
        pv.TPFRETE_PV = destino_.TipoFretePadrao;
    else if (p.TipoFrete >= 1)
        pv.TPFRETE_PV = p.TipoFrete;
    else
        pv.TPFRETE_PV = pv.VRFRETE_PV > Decimal{} ? 2 : 1;
    pv.USUARIO_INC_PV = destino_.Marketplace;
    pv.TABELA_PRECOS_PV = destino_.TabelaPrecos;
    // The commission lookup is done once per writer and kept in comissao_; an empty answer is kept
    // too and leaves both commission fields unset.
    if (!comissao_) comissao_ = pedVenda_.ComissaoRepresentante(tr, destino_.Representante);
    if (const auto& c = *comissao_) {
        pv.COMISSFAT_PV = c->first;
        pv.COMISSREC_PV = c->second;
    }
    pv.NUMPEDCLI_PV = numero;
    pv.PRAZOPAGTO_PV = destino_.PrazoPagto;
    pv.TRANSP_PV = destino_.Transportadora;
    pv.FILIAL_PV = destino_.Filial;
    pv.ID_PERFIL_INTEGRACAO_PV = destino_.Perfil;
    pv.DESCTO_PRUNITARIO_PV = destino_.DesctoNaoDestacado;
    pv.ID_E_PEDIDO_PV = IdPe(row);
    pedVenda_.IncluirPedVenda(tr, pv);
    const std::string inserido = "INSERIDO - " + destino_.Marketplace;
    dm_->GravarLog(pv.NUM_PV, "PEDVENDA", inserido, "INSERIDO", "INSERIDO", tr);
    dm_->GravarLog(pv.NUM_PV, "PEDVENDA", "NUMPEDCLI", "", numero, tr);
    // The lines may set kResultadoSkuInvalido and stop early; escreverPedido then rolls the whole
    // sales order back.
    gravarLinhas(tr, row, pv, p, itens, entregas);
    return pv.NUM_PV;
}

void TGravacaoPedidos::gravarLinhas(Transaction& tr, int row, const TPedVenda& pv, const TPedidoMarketplace& p,
                                    const std::vector<db::Row>& itens, const TEntregas& entregas)
{
    const std::string inserido = "INSERIDO - " + destino_.Marketplace;
    const catalogue::TOrigemSaida origemSaida{destino_.Filial, destino_.EstoquePorDocumento};
    int linhaPv = 0;
    for (const db::Row& item : itens) {
        const std::string variacao = item["COD_VARIACAO_PI"].asString();
        std::optional<catalogue::TItemEstoqueProduto> est;
        // The stock item comes through the variation's link when it points to an item, otherwise
        // by SKU; when neither finds one the order is marked SKU-invalid and no further items are
        // written.
        if (!variacao.empty())
            if (auto v = vinculo(tr, variacao); v && v->IdProdItemEstoque > 0) est = itemEstoque(tr, "", v->IdProdItemEstoque);
        if (!est) est = itemEstoque(tr, item["SKU_PI"].asString(), 0);
        if (!est) {
            DefinirResultado(row, kResultadoSkuInvalido);
            break;
        }
        const Decimal q = item["QTDE_PI"].asDecimal();
        // Unit prices: totals are divided by the quantity to 8 decimals, so 30.00 for 3 units
        // gives 10.00 each.
        const Decimal divisor = p.PrecosUnitarios ? Decimal(1) : q;
        const Decimal bruto = Decimal::divide(item["PRECO_ORIGINAL_PI"].asDecimal(), divisor, 8);
        const Decimal liquido = Decimal::divide(item["PRECO_PI"].asDecimal(), divisor, 8);
        const std::int64_t idItem = item["ID_PI"].asInt();
        const auto entregaItem = entregas.find(idItem);

        // Reserved stock first, then free stock.
        catalogue::TListaItemOrigem origens;
        // falta is the quantity still without a source; an order that moves no stock takes its
        // whole quantity as one source with no reservation, and no stock movement follows.
        double falta = q.toDouble();
        if (!p.MovimentaEstoque) {
            origens.push_back({"", "", 0, falta, variacao});
            falta = 0;
        }
        // Reservations are asked for only while something is missing, and each gives at most what
        // remains: 5 wanted with reservations of 3 and 4 takes 3, then 2.
        for (const auto& r : falta <= 0 ? std::vector<catalogue::TItemReservado>{}
                                        : estoque_.VerificaItensReservados(tr, destino_.Perfil, destino_.Grupo,
                                                                           destino_.EstoqueUnificado, est->TAMANHO_PI,
                                                                           est->PADRON_PI, est->PROD_PI)) {
            if (falta <= 0) break;
            const double tomar = std::min(r.QTPED_IT, falta);
            if (tomar <= 0) continue;
            origens.push_back({r.PEDIDO_IT, r.ITEM_IT, r.CODESTOQUE_IT, tomar, variacao});
            falta -= tomar;
        }
        // What reservations leave uncovered goes out of free stock; origens is passed along, and
        // the lines below are written from origens alone.
        if (falta > 0)
            estoque_.MovimentacaoEstoque(tr, origemSaida, falta, 0, pv.NUM_PV, est->PROD_PI, est->PADRON_PI,
                                         est->MARCA_PR, est->TAMANHO_PI, variacao, origens);

        // One sales-order line per source, numbered on through linhaPv across items; a reserved
        // source gets "R", free stock "B".
        for (const catalogue::TItemOrigem& o : origens) {
            TItemPedVenda it;
            it.PEDIDO_IT = pv.NUM_PV;
            it.ITEM_IT = TPedVendaERP::NumeroItem(++linhaPv);
            it.PROD_IT = est->PROD_PI;
            it.PADRON_IT = est->PADRON_PI;
            it.MARCA_IT = est->MARCA_PR;
            it.TAMA_IT = est->TAMANHO_PR;
            it.DTENTREGA_IT = entregaItem != entregas.end() ? std::optional(entregaItem->second) : p.Entrega;
            it.SIT_IT = o.Pedido.empty() ? "B" : "R";
            // PRECO_IT is net when the marketplace sends unit prices and gross otherwise; PRLIQ_IT
            // is the net price times the line's quantity.
            it.PRECO_IT = p.PrecosUnitarios ? liquido : bruto;
            it.PRECO_BRUTO_IT = bruto;
            const Decimal qtde = Decimal::fromDouble(o.Qtde, 4);
            it.PRLIQ_IT = liquido * qtde;
            it.TAM_IT = est->TAMANHO_PI == "*" ? "00" : est->TAMANHO_PI;
            it.QTPED_IT = qtde;
            if (o.CodEstoque != 0) it.CODESTOQUE_IT = o.CodEstoque;
            pedVenda_.IncluirItem(tr, it);

            const std::string chave = pv.NUM_PV + "|" + it.ITEM_IT;
            dm_->GravarLog(chave, "ITENSPV", inserido, "INSERIDO", "INSERIDO", tr);
            dm_->GravarLog(chave, "ITENSPV", "PROD_IT", "", it.PROD_IT, tr);
            dm_->GravarLog(chave, "ITENSPV", "PADRON_IT", "", it.PADRON_IT, tr);
            const std::string chaveGrade = chave + "|" + est->TAMANHO_PI;
            dm_->GravarLog(chaveGrade, "ITENSPVGRADE", inserido, "INSERIDO", "INSERIDO", tr);
            dm_->GravarLog(chaveGrade, "ITENSPVGRADE", "QTPED_IT", "", qtde.toString(), tr);
            dm_->GravarLog(chaveGrade, "ITENSPVGRADE", "CODESTOQUE_IT", "", std::to_string(o.CodEstoque), tr);

            // Lowers the reservation by what this line took from it.
            if (!o.Pedido.empty()) estoque_.AbaterReserva(tr, o.Pedido, o.Item, o.Qtde);
            if (destino_.EstoqueUnificado && p.MovimentaEstoque)
                ident_.AdicionarProdutoLista(tr, destino_.Perfil, produtosSincronizar_, o.NorvikIdEComm);
            // The marketplace item is linked to every line made from it, so an item split over
            // sources links to several lines.
            pedVenda_.VincularItemEPedido(tr, idItem, pv.NUM_PV, it.ITEM_IT);
        }
    }
}

}  // namespace nmp::orders
