// The stock dispatchers of the engine: a listing's stock to its marketplace
// (alone, or many at once on connections of their own) and the re-send of a
// profile group's active listings.

#include "catalogue/core/CodigoProduto.h"
#include "catalogue/core/Estoque.h"
#include "catalogue/core/EstoqueSync.h"
#include "catalogue/core/Identidade.h"
#include "catalogue/core/SelecaoEstoque.h"
#include "engine/EnvioEstoque.h"
#include "engine/Integracao.h"
#include "engine/http/BuscaParalela.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace nmp::engine {

using catalogue::TListaProdutos;
using catalogue::TRegProd;
using catalogue::TRegVariacoes;
using db::Transaction;
using TEnvioEstoque = TAdaptadorMarketplace::TEnvioEstoque;

namespace {


THttpResp respostaHttp(const http::TResposta& r)
{
    THttpResp h;
    h.RespStr = r.corpo;
    h.StatusCode = std::int32_t(r.status);
    return h;
}

}  // namespace

namespace {

// One listing of a stock run on its way: its prepared request and, once
// queued, its place in the concurrent sender.
struct TPendente {
    const TRegProd* prod = nullptr;
    TEnvioEstoque envio;
    std::size_t indice = 0;
};

}  // namespace

void TIntegracao::AtualizarEstoqueECommerce(const TRegProd& vProd, std::int64_t pIdLog)
{
    AtualizarEstoqueECommerce(TListaProdutos{vProd}, pIdLog);
}

void TIntegracao::AtualizarEstoqueECommerce(const TListaProdutos& lista, std::int64_t pIdLog)
{
    if (!adaptador_ || lista.empty()) return;
    db::Attachment& att = dm_->fdConKVR();
    // The quantity query is prepared (and traced) once per run: a run is
    // one stock log entry of one group.
    if (!sincEstoque_ || idLogSinc_ != pIdLog || sincEstoque_->Grupo() != grupo_) {
        sincEstoque_.reset();
        Transaction tr(att, Transaction::Mode::ReadOnly);
        sincEstoque_ = std::make_unique<catalogue::TSincEstoque>(*dm_, tr, grupo_);
        tr.commit();
        idLogSinc_ = pIdLog;
    }
    catalogue::TSincEstoque& sinc = *sincEstoque_;
    const double maximo = adaptador_->TracosListagem().MaximoEstoque;
    const std::int32_t perfil = perfil_.Id;

    auto escrever = [this](const TEnvioEstoque& e) {
        for (const auto& [arquivo, texto] : e.Registro) {
            if (arquivo)
                AddLogFile(texto);
            else
                dm_->sink().linha(texto);
        }
    };
    auto falhaTransporte = [this](const TRegProd& p, const std::string& erro) {
        AddLogFile("Atualizar Estoque - " + p.SKU + ": " + erro);
        dm_->sink().linha("");
        dm_->sink().linha("Atualização de Estoque");
        dm_->sink().linha("Produto    : " + (p.SKU.empty() ? p.IdECommerce : p.SKU));
        dm_->sink().linha("Erro       : " + erro);
        ++falhasEnvio_;
    };
    auto ler = [&](TPendente& p, const THttpResp& r) {
        if (!adaptador_->LerRespostaEstoque(*p.prod, p.envio, r)) ++falhasEnvio_;
    };

    // A single listing (an order's re-send) goes on the engine's own
    // connection; several go through workers with connections of their own.
    std::unique_ptr<http::TBuscaParalela> paralelo;
    if (lista.size() > 1) paralelo = BuscaParalela(servicos_.concorrenciaEstoque);

    std::deque<TPendente> fila;
    // Writes the finished listings at the head of the queue, in order;
    // 'esperar' waits for the head's reply instead of stopping at it.
    auto concluir = [&](bool esperar) {
        while (!fila.empty()) {
            TPendente& p = fila.front();
            if (p.envio.Enviar && !esperar && !paralelo->pronta(p.indice)) return;
            escrever(p.envio);
            if (p.envio.Enviar) {
                try {
                    ler(p, respostaHttp(paralelo->resposta(p.indice)));
                } catch (const http::ErroTransporte& e) {
                    falhaTransporte(*p.prod, e.what());
                }
            }
            fila.pop_front();
        }
    };

    // The stock of a stretch of listings is read in a few queries when the
    // stretch starts, not once per variation.
    constexpr std::size_t kListagensPorLeitura = 50;
    std::size_t lidasAte = 0;
    for (std::size_t n = 0; n < lista.size(); ++n) {
        const TRegProd& prod = lista[n];
        // A stop asked between listings: what is on its way is still read.
        if (dm_->sink().cancelado()) break;
        TPendente p;
        p.prod = &prod;
        p.envio.IdLog = pIdLog;
        {
            // The quantities and log lines of one listing stand together.
            Transaction tr(att);
            if (n == lidasAte) {
                lidasAte = std::min(lista.size(), n + kListagensPorLeitura);
                std::vector<std::int32_t> itens;
                for (std::size_t i = n; i < lidasAte; ++i)
                    for (const TRegVariacoes& v : lista[i].ListaVariacoes) itens.push_back(v.IdProdItemEstoque);
                sinc.Preparar(tr, itens);
            }
            std::optional<std::string> foraDoLimite;
            p.envio.CalcularQuantidade = [&](const TRegVariacoes& v) {
                const double q = sinc.QtdeEstoqueUnificado(tr, v.IdProdItemEstoque, prod.IdECommerce, perfil);
                if (q > maximo && !foraDoLimite)
                    foraDoLimite = "A quantidade em estoque " + textoQuantidade(q) + " do item " +
                                   std::to_string(v.IdProdItemEstoque) + " passa do máximo que o marketplace aceita (" +
                                   textoQuantidade(maximo) + "). Corrija o estoque do item no ERP.";
                if (foraDoLimite) return 0.0;
                sinc.InsereItensLogAtualizacaoEstoque(tr, pIdLog, v.IdProdItemEstoque, perfil, q);
                return q;
            };
            adaptador_->PrepararEstoque(prod, p.envio);
            p.envio.CalcularQuantidade = nullptr;
            // Only this listing fails: nothing of it is logged or sent.
            if (foraDoLimite) {
                tr.rollback();
                falhaTransporte(prod, *foraDoLimite);
                continue;
            }
            tr.commit();
        }
        if (!paralelo) {
            escrever(p.envio);
            if (!p.envio.Enviar) continue;
            try {
                ler(p, respostaHttp(EnviarComRepeticao(p.envio.Parte, p.envio.Requisicao)));
            } catch (const http::ErroTransporte& e) {
                falhaTransporte(prod, e.what());
            }
            continue;
        }
        if (p.envio.Enviar) p.indice = paralelo->adicionar(p.envio.Requisicao);
        fila.push_back(std::move(p));
        concluir(false);
    }
    if (paralelo) {
        paralelo->fechar();
        concluir(true);
    }
}

bool TIntegracao::AtualizarEstoque(std::int32_t pGrupo, std::int32_t pPerfil, const std::string& pProduto,
                                   const std::string& pPadron)
{
    falhasEnvio_ = 0;
    db::Attachment& att = dm_->fdConKVR();
    // An unknown group or product would find no listing and end as a run
    // with nothing failed: the operator is told what he asked for instead.
    SetGrupo(pGrupo);
    if (listaPerfisGrupo_.empty())
        throw std::runtime_error("Grupo de perfis " + std::to_string(pGrupo) +
                                 " não encontrado ou sem perfis de integração ativos.");
    if (!pProduto.empty()) {
        Transaction tr(att, Transaction::Mode::ReadOnly);
        catalogue::ValidarCodigoProduto(att, tr, pProduto);
    }
    if (dm_->getParam("NORVIK_MP", "ESTOQUE_UNIFICADO", "N") != "S") return false;
    std::int64_t idLog = 0;
    {
        Transaction tr(att);
        idLog = catalogue::TEstoque(*dm_).InsereLogAtualizacaoEstoque(tr, pGrupo, "ATUALIZAR_ESTOQUE");
        tr.commit();
    }
    const TListaPerfis perfis = listaPerfisGrupo_;
    auto& memo = dm_->sink();
    for (const TPerfil& perfil : perfis) {
        if (dm_->sink().cancelado()) break;
        if (pPerfil != 0 && perfil.Codigo != pPerfil) continue;
        memo.linha("");
        memo.linha("Perfil: " + perfil.Descricao);
        memo.linha("");
        SetPerfilIntegracao(perfil.Codigo);
        std::vector<catalogue::TLinhaListagemEstoque> linhas;
        {
            Transaction tr(att, Transaction::Mode::ReadOnly);
            linhas = catalogue::TSincEstoque::ListagensAtivas(tr, perfil.Codigo, pProduto, pPadron);
        }
        memo.linha("Qtde Produtos Atualizar: " + std::to_string(linhas.size()));
        TListaProdutos lista;
        std::int32_t idEP = -1;
        for (const auto& l : linhas) {
            if (lista.empty() || l.IdEP != idEP) {
                TRegProd r;
                r.CodProduto = l.Produto;
                r.CodPadronizacao = l.Padronizacao;
                r.IdECommerce = l.CodProdutoEP;
                r.SKU = l.CodProdutoEP;
                lista.push_back(std::move(r));
                idEP = l.IdEP;
            }
            TRegVariacoes v;
            v.IdProdItemEstoque = l.IdProdItemEstoque;
            v.IdECommerce = l.CodVariacao;
            lista.back().ListaVariacoes.push_back(std::move(v));
            memo.linha("Produto: " + l.Produto + " / ECommerce: " + l.CodProdutoEP);
            memo.linha("ProdItemEstoque: " + std::to_string(l.IdProdItemEstoque) + " / ECommerce: " + l.CodVariacao);
            memo.linha("");
        }
        TListaProdutos enviar;
        for (TRegProd& r : lista)
            if (!r.ListaVariacoes.empty() && (pProduto.empty() || r.CodProduto == pProduto))
                enviar.push_back(std::move(r));
        AtualizarEstoqueECommerce(enviar, idLog);
    }
    return true;
}

}  // namespace nmp::engine
