// The operator's send of the marked rows of the stock selection: the
// listing builders publish each listing through the send step, and the run
// ends with the stock re-send (unified stock) or the reservation order.

#include "catalogue/core/Estoque.h"
#include "catalogue/core/Identidade.h"
#include "catalogue/core/SelecaoEstoque.h"
#include "engine/Integracao.h"
#include "engine/catalogue/Construtores.h"

#include <set>

namespace nmp::engine {

using catalogue::TListaProdutos;
using catalogue::TRegProd;
using catalogue::TRegVariacoes;
using db::Transaction;

namespace {

constexpr const char* kTituloReservar = "Reservar E-Commerce";

}  // namespace

// Does nothing without an adapter. A rejected send counts one failure and adds no reservation; an
// accepted one adds its reservation items only when the adapter reserves at send.
void TIntegracao::EnviarListagem(TRegProd& prod, catalogue::TListaItemPedvenda& reserva)
{
    if (!adaptador_) return;
    // A listing shows the images of its first variation.
    if (!prod.ListaVariacoes.empty()) prod.ListaImagens = prod.ListaVariacoes.front().ListaImagens;
    const TRetornoEnvio r = adaptador_->EnviarProduto(prod);
    if (!adaptador_->EnvioAceito(r)) {
        ++falhasEnvio_;
        return;
    }
    if (adaptador_->ReservaAoEnviar())
        reserva.insert(reserva.end(), prod.ListaItensPedvenda.begin(), prod.ListaItensPedvenda.end());
}

// Returns false only when no row is marked or the full send's validation fails. pEnvioDados 1
// re-sends stock, 2 sets EANs, and 0 runs the full send through the builders.
bool TIntegracao::EnviarProdutosEstoque(catalogue::TSelecaoEstoque& selecao, int pEnvioDados)
{
    // The counter starts at zero on each run; the builders' ErrosEnvio is added later.
    falhasEnvio_ = 0;
    const db::MemDataSet& prods = selecao.cdsProdEstoque;
    const db::MemDataSet& est = selecao.cdsEstoque;
    bool algum = false;
    // The loop stops at the first marked row.
    for (int l = 0; l < est.rowCount() && !algum; ++l) algum = est.value(l, "SELECT").asBool();
    if (!algum) {
        dm_->sink().mensagem(kTituloReservar, "É necessário selecionar os itens a serem reservados.",
                             TIconeMensagem::Aviso);
        return false;
    }
    // Reservation validation applies only to the full send.
    if (pEnvioDados == 0 && !selecao.ValidarProdutosReserva()) return false;

    db::Attachment& att = dm_->fdConKVR();
    const bool unificado = perfil_.EstoqueUnificado;
    auto& memo = dm_->sink();
    // Under unified stock every profile of the group gets the send, in
    // group order; otherwise the current profile alone.
    TListaPerfis perfis;
    if (unificado)
        perfis = listaPerfisGrupo_;
    else
        perfis.push_back({perfil_.Id, {}});
    // Switches the engine to each group profile so builders and stock updates read that profile's
    // settings; with a single profile it does nothing.
    auto selecionarPerfil = [&](const TPerfil& p) {
        if (!unificado) return;
        memo.linha("");
        memo.linha("Perfil: " + p.Descricao);
        SetPerfilIntegracao(p.Codigo);
    };
    // The log entry is written in its own committed transaction, so it exists even if later sends
    // fail.
    auto abrirLog = [&] {
        Transaction tr(att);
        const std::int64_t id = catalogue::TEstoque(*dm_).InsereLogAtualizacaoEstoque(tr, grupo_, "ENVIAR_PRODUTOS_ESTOQUE");
        tr.commit();
        return id;
    };

    if (pEnvioDados == 1 || pEnvioDados == 2) {
        // One log id is shared by every profile of the run.
        const std::int64_t idLog = abrirLog();
        // One entry per product and padronização, one variation per stock item.
        TListaProdutos origem;
        std::set<std::int32_t> itens;
        catalogue::TIdentidade identidade(*dm_);
        for (int p = 0; p < prods.rowCount(); ++p) {
            const std::string produto = prods.value(p, "PROD").asString();
            for (int l : selecao.LinhasEstoque(produto)) {
                if (!est.value(l, "SELECT").asBool()) continue;
                // Stock re-send skips negative quantities but keeps zero.
                if (pEnvioDados == 1 && est.value(l, "QTDE_RESERVAR").asDouble() < 0) continue;
                const std::string padron = est.value(l, "PADRON").asString();
                auto item = identidade.ProdItemEstoque(produto, padron, est.value(l, "NUMERACAO").asString());
                // A stock item enters once across all products; rows without a stock item are
                // skipped.
                if (!item || !itens.insert(item->ID_PI).second) continue;
                // A negative result means no entry yet for this product and padronização.
                int k = origem.Localizar(produto, padron);
                if (k < 0) {
                    TRegProd r;
                    r.CodProduto = produto;
                    r.CodPadronizacao = padron;
                    origem.push_back(std::move(r));
                    k = int(origem.size()) - 1;
                }
                TRegVariacoes v;
                v.IdProdItemEstoque = item->ID_PI;
                v.CodEan = est.value(l, "COD_EAN").asString();
                origem[std::size_t(k)].ListaVariacoes.push_back(std::move(v));
            }
        }
        for (const TPerfil& perfil : perfis) {
            selecionarPerfil(perfil);
            TListaProdutos atualizar;
            // The update list is rebuilt from origem for each selected profile.
            PreencheListaAtualizar(origem, atualizar);
            TListaProdutos comVariacoes;
            for (TRegProd& r : atualizar)
                if (!r.ListaVariacoes.empty()) comVariacoes.push_back(std::move(r));
            if (pEnvioDados == 1) {
                AtualizarEstoqueECommerce(comVariacoes, idLog);
            } else if (!comVariacoes.empty()) {
                // Setting EANs belongs to the listing import's members.
                memo.linha("Erro       : Atualização de EAN não disponível para este marketplace.");
                // In EAN mode each listing with variations counts as one failure.
                falhasEnvio_ += int(comVariacoes.size());
            }
        }
        return true;
    }

    // Full send: the builders publish each listing through EnviarListagem.
    catalogue::TListaItemPedvenda reserva;
    // Under unified stock each profile gets a new builder, so its adapter's traits apply, and each
    // product row runs in its own committed transaction.
    if (unificado) {
        const std::int64_t idLog = abrirLog();
        for (const TPerfil& perfil : perfis) {
            selecionarPerfil(perfil);
            TConstrutoresListagem construtores(
                *this, selecao, [&](TRegProd& r) { EnviarListagem(r, reserva); },
                [this](const std::string& produto, const std::string& padron) {
                    return MontarListaImagens(produto, padron);
                });
            TListaProdutos lista;
            for (int p = 0; p < prods.rowCount(); ++p) {
                Transaction tr(att);
                construtores.MontarRegProd(tr, p, lista);
                tr.commit();
            }
            falhasEnvio_ += construtores.ErrosEnvio;
            TListaProdutos atualizar;
            PreencheListaAtualizar(lista, atualizar);
            TListaProdutos comVariacoes;
            for (TRegProd& r : atualizar)
                if (!r.ListaVariacoes.empty()) comVariacoes.push_back(std::move(r));
            // This path ends with the stock update of the listed records, not a reservation order.
            AtualizarEstoqueECommerce(comVariacoes, idLog);
        }
        return true;
    }

    // Without unified stock one transaction covers every product row and the reservation order,
    // committed only at the end.
    Transaction tr(att);
    TConstrutoresListagem construtores(
        *this, selecao, [&](TRegProd& r) { EnviarListagem(r, reserva); },
        [this](const std::string& produto, const std::string& padron) { return MontarListaImagens(produto, padron); });
    TListaProdutos lista;
    for (int p = 0; p < prods.rowCount(); ++p) construtores.MontarRegProd(tr, p, lista);
    falhasEnvio_ += construtores.ErrosEnvio;
    const std::string aviso = "\nConfira o log para verificar os erros.";
    // With no accepted reservation no order is created.
    if (reserva.empty()) {
        memo.mensagem(kTituloReservar, "Nenhuma reserva efetuada." + aviso, TIconeMensagem::Aviso);
        memo.linha("Nenhuma reserva efetuada.");
    } else {
        const std::string pedido = catalogue::TEstoque(*dm_).CriarPedidoReserva(tr, perfil_.Id, reserva);
        memo.mensagem(kTituloReservar, "Reserva efetuada com sucesso.\nPedido gerado: " + pedido,
                      TIconeMensagem::Informacao);
        memo.linha("Reserva efetuada com sucesso. Pedido gerado: " + pedido);
        // The partial-failure warning is shown only after an order was created.
        if (falhasEnvio_ > 0) {
            memo.mensagem(kTituloReservar, "Alguns produtos não puderam ser enviados." + aviso, TIconeMensagem::Aviso);
            memo.linha("Alguns produtos não puderam ser enviados.");
        }
    }
    // The selection is cleared before the commit.
    selecao.Limpar();
    tr.commit();
    return true;
}

}  // namespace nmp::engine
