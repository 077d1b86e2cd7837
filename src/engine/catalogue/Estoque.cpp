// ERP stock movements of the engine: the exits written when a marketplace
// order takes goods from free stock, and the re-send of the stock after
// reservations were given back. The statements themselves live in
// catalogue::TEstoque; here is what depends on the selected profile (its
// order branch, the stock mode, the group's profiles).

#include "catalogue/core/Estoque.h"
#include "engine/Integracao.h"
#include "engine/RegistrosProduto.h"

#include <algorithm>
#include <cmath>

namespace nmp::engine {

using db::Statement;
using db::Transaction;

namespace {

constexpr const char* kSqlDescricaoPerfil = "SELECT DESCRICAO_PI FROM E_PERFIL_INTEGRACAO WHERE ID_PI = :ID_PI";

TItemOrigem origemEstoque(std::int32_t codEstoque, double qtde, const std::string& idModel)
{
    TItemOrigem o;
    o.CodEstoque = codEstoque;
    o.Qtde = qtde;
    o.NorvikIdEComm = idModel;
    return o;
}

}  // namespace

void TIntegracao::MovimentacaoEstoque(Transaction& tr, double qtde, std::int32_t codEstoque, const std::string& pedido,
                                      const std::string& produto, const std::string& padronizacao,
                                      const std::string& marca, const std::string& tamanho,
                                      const std::string& idModel, TListaItemOrigem& lista)
{
    // Only whole units leave the stock.
    const double inteira = std::trunc(qtde);
    if (inteira <= 0) return;
    if (FProdEstoqueMov)
        SaidaPorDocumento(tr, pedido, produto, padronizacao, marca, tamanho, idModel, inteira, lista);
    else
        InserirMovEstoque(tr, inteira, codEstoque, pedido, produto, padronizacao, marca, tamanho, idModel, lista);
}

void TIntegracao::InserirMovEstoque(Transaction& tr, double qtde, std::int32_t codEntrada, const std::string& pedido,
                                    const std::string& produto, const std::string& padronizacao,
                                    const std::string& marca, const std::string& tamanho, const std::string& idModel,
                                    TListaItemOrigem& lista)
{
    catalogue::TEstoque estoque(dm());
    auto componentes = estoque.ComponentesKit(tr, produto, padronizacao);
    if (componentes.empty()) componentes.push_back({produto, padronizacao, tamanho});
    for (const catalogue::TComponenteKit& c : componentes) {
        catalogue::TSaidaEstoque s;
        s.Pedido = pedido;
        s.Produto = c.Produto;
        s.Padronizacao = c.Padronizacao;
        s.Marca = marca;
        s.Tamanho = c.Tamanho == "*" ? tamanho : c.Tamanho;
        s.Filial = FFilialPedido;
        if (FProdEstoqueMov) s.CodEntrada = codEntrada;
        // Every component leaves in the quantity of kits sold.
        s.Qtde = qtde;
        estoque.InserirSaida(tr, s);
    }
    lista.push_back(origemEstoque(codEntrada, qtde, idModel));
}

void TIntegracao::SaidaPorDocumento(Transaction& tr, const std::string& pedido, const std::string& produto,
                                    const std::string& padronizacao, const std::string& marca,
                                    const std::string& tamanho, const std::string& idModel, double qtde,
                                    TListaItemOrigem& lista)
{
    catalogue::TEstoque estoque(dm());
    const auto componentes = estoque.ComponentesKit(tr, produto, padronizacao);

    if (componentes.empty()) {
        double resto = qtde;
        for (const catalogue::TEntradaDisponivel& e :
             estoque.EntradasDisponiveis(tr, true, FFilialPedido, produto, padronizacao, marca, tamanho)) {
            if (resto <= 0) break;
            const double parte = std::min(double(e.SALDO_ESTOQUE), resto);
            InserirMovEstoque(tr, parte, e.COD_ESTOQUE, pedido, produto, padronizacao, marca, tamanho, idModel,
                              lista);
            estoque.BaixarEntrada(tr, e.COD_ESTOQUE, parte);
            resto -= parte;
        }
        // What stock could not cover goes back without a stock record; the
        // order still records it.
        if (resto > 0) lista.push_back(origemEstoque(0, resto, idModel));
        return;
    }

    // A kit: each component is taken from its own entries in the quantity
    // of kits sold. The kit's order line points to no single entry, so it
    // gets one origin of the whole quantity without a stock record (one
    // origin per component entry would multiply the kits on the order).
    for (const catalogue::TComponenteKit& c : componentes) {
        const std::string tam = c.Tamanho == "*" ? tamanho : c.Tamanho;
        double resto = qtde;
        for (const catalogue::TEntradaDisponivel& e :
             estoque.EntradasDisponiveis(tr, true, FFilialPedido, c.Produto, c.Padronizacao, marca, tam)) {
            if (resto <= 0) break;
            const double parte = std::min(double(e.SALDO_ESTOQUE), resto);
            catalogue::TSaidaEstoque s;
            s.Pedido = pedido;
            s.Produto = c.Produto;
            s.Padronizacao = c.Padronizacao;
            s.Marca = marca;
            s.Tamanho = tam;
            s.Filial = FFilialPedido;
            s.CodEntrada = e.COD_ESTOQUE;
            s.Qtde = parte;
            estoque.InserirSaida(tr, s);
            estoque.BaixarEntrada(tr, e.COD_ESTOQUE, parte);
            resto -= parte;
        }
    }
    lista.push_back(origemEstoque(0, qtde, idModel));
}

void TIntegracao::EstornarEstoque(const TListaProdutos& lista,
                                  const std::function<void(const TRegProd&, std::int64_t idLog)>& enviar)
{
    if (lista.empty()) return;
    if (!FListaPerfisGrupo.empty() || FPerfilIntegracao == 0) {
        ReenviarEstoqueGrupo(lista, "ESTORNAR_ESTOQUE", enviar);
        return;
    }

    // A profile outside any group gave back its own reservations: its own
    // listings still show them.
    db::Attachment& att = dm().fdConKVR();
    std::int64_t idLog = 0;
    std::string descricao;
    {
        Transaction tr(att);
        idLog = catalogue::TEstoque(dm()).InsereLogAtualizacaoEstoque(tr, FGrupo, "ESTORNAR_ESTOQUE");
        Statement q(att, kSqlDescricaoPerfil, &tr);
        q.bind("ID_PI", FPerfilIntegracao);
        if (auto r = q.queryOne(tr)) descricao = (*r)[0].asString();
        tr.commit();
    }
    dm().sink().linha("");
    dm().sink().linha("Perfil: " + descricao);
    TListaProdutos destino;
    PreencheListaAtualizar(lista, destino);
    for (const TRegProd& prod : destino)
        if (!prod.ListaVariacoes.empty() && enviar) enviar(prod, idLog);
}

}  // namespace nmp::engine
