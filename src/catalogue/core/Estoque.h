#pragma once
// The ERP stock as the integration sees it: the stock query the product
// screen publishes from, the reservation orders ("EPE…") that set stock
// aside for the marketplaces, their consumption and reversal, the
// availability check made before reserving, and the reading of the entries
// an exit movement may consume.
//
// Lifetime rules: a TEstoque holds only a reference to the data module of
// its thread and keeps no state between calls; make one where needed.
// Everything runs in the caller's transaction on fdConKVR and commits
// nothing, so that an order being written or a reservation run stands or
// falls as a whole. Product codes, sizes and other texts are always bound
// as parameters.

#include "database/DPrinc.h"
#include "catalogue/core/RegistrosProduto.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nmp::catalogue {

/// The stock query: select list with its derived table E, and the tails the caller appends after its WHERE.
struct TSQLEstoque {
    std::string SQL;
    std::string GroupBy;
    std::string OrderBy;
    bool Unificado = false;
};

/// A reservation line found by VerificaItensReservados (CODESTOQUE_IT 0 when null).
struct TItemReservado {
    std::string PEDIDO_IT, ITEM_IT, PROD_IT, PADRON_IT, TAM_IT;
    double QTPED_IT = 0;
    std::int32_t CODESTOQUE_IT = 0;
    std::int32_t ID_PERFIL_INTEGRACAO_PV = 0;
    std::int32_t ID_GRUPO_PERFIL_PV = 0;
};

/// An entry an exit may consume: a movement of entry (movement mode) or a
/// balance record (balance mode), with what is free of it after the
/// reservations that point to it, as a whole number above zero.
struct TEntradaDisponivel {
    std::int32_t COD_ESTOQUE = 0;
    std::int64_t SALDO_ESTOQUE = 0;
};

/// A component of a kit product: what leaves the stock when the kit is sold.
/// Tamanho is "*" when the component goes out in the size sold.
struct TComponenteKit {
    std::string Produto;
    std::string Padronizacao;
    std::string Tamanho;
};

/// One exit movement of loose stock for an order.
struct TSaidaEstoque {
    std::string Pedido;
    std::string Produto;
    std::string Padronizacao;
    std::string Marca;
    std::string Tamanho;
    std::int32_t Filial = 0;
    /// The entry movement consumed (movement mode only).
    std::optional<std::int32_t> CodEntrada;
    double Qtde = 0;
};

/// One row of the reversal screen: a quantity of a product, padronização
/// and size to give back from the reservations to free stock.
struct TLinhaEstorno {
    std::string Produto;
    std::string Padronizacao;
    std::string Tamanho;
    double Qtde = 0;
};

/// Where the goods of a marketplace order leave from: the profile's order
/// branch, and whether the ERP keeps stock by document (entries with a
/// pending quantity, PROD_ESTOQUE_MOV) or as balances.
struct TOrigemSaida {
    std::int32_t Filial = 0;
    bool PorDocumento = false;
};

class TEstoque {
public:
    explicit TEstoque(db::TdmPrinc& dm);

    // ---- Configuration ---------------------------------------------------
    /// "ESTOQUE_UNIFICADO" of the program's settings is "S".
    bool EstoqueUnificado(db::Transaction& tr);
    /// The ERP keeps stock as movements (PROD_ESTOQUE/PROD_ESTOQUE_MOV = "S").
    bool ProdEstoqueMov(db::Transaction& tr);
    /// Branches of the profile group (E_GRUPO_PERFIL_FILIAL), in code order.
    std::vector<std::int32_t> FiliaisGrupo(db::Transaction& tr, std::int32_t grupo);

    // ---- Stock query ------------------------------------------------------
    /// Reads ESTOQUE_UNIFICADO and PROD_ESTOQUE/PROD_ESTOQUE_MOV parameters itself.
    TSQLEstoque MontarSQL(db::Transaction& tr, std::int32_t grupo);
    /// The same with the modes given (the group's branches are still read).
    TSQLEstoque MontarSQL(db::Transaction& tr, std::int32_t grupo, bool estoqueUnificado, bool prodEstoqueMov);
    /// The quantity query of a stock re-send, with 'itens' stock item
    /// parameters :I0 … : for each of those items, the loose stock of a
    /// brand of its product, padronização and size as the stock query has
    /// it, less what is reserved on each record; one row per item and branch
    /// (ID_PI, FILIAL_ES, CAIXAS) in item and branch order; under unified
    /// stock one row per item of the group's branches, branch 999. Reads
    /// the modes itself.
    std::string SQLQuantidades(db::Transaction& tr, std::int32_t grupo, std::size_t itens);

    // ---- Reservations -----------------------------------------------------
    /// Open reservation lines of a product, padronização and size: of the
    /// profile, or under unified stock of the profile group. Ordered by
    /// reservation order and line number, the oldest first, so that they
    /// are always consumed in the same order.
    std::vector<TItemReservado> VerificaItensReservados(db::Transaction& tr, std::int32_t perfil, std::int32_t grupo,
        bool estoqueUnificado, const std::string& tamanho, const std::string& padronizacao, const std::string& produto);
    /// Lowers a reservation line (item and its grid line) by 'qtde'.
    void AbaterReserva(db::Transaction& tr, const std::string& pedido, const std::string& item, double qtde);
    /// Whether 'qtde' of the stock record (or, under unified stock, of the
    /// group's stock of that product, padronização, brand and size) can
    /// still be reserved. Code -1 stands for a row without stock.
    bool ValidaEstoqueDisponivel(db::Transaction& tr, std::int32_t codEstoque, double qtde, const std::string& tamanho,
        const std::string& marca, const std::string& padronizacao, const std::string& produto, std::int32_t grupo);
    /// Creates the reservation order of a profile with one line per entry
    /// ("001", "002" …) and returns its number ("EPE00042"). The number is
    /// taken from the generator once, for the order and its lines. An empty
    /// list creates nothing and returns "".
    std::string CriarPedidoReserva(db::Transaction& tr, std::int32_t perfil, const TListaItemPedvenda& itens);
    /// Gives back each row's quantity from the reservation lines of the
    /// profile (or group), spread over them in VerificaItensReservados'
    /// order. Returns the listings to re-send: one entry per product and
    /// padronização that had reservation lines, one variation per stock item
    /// of the row's size.
    TListaProdutos EstornarReservas(db::Transaction& tr, std::int32_t perfil, std::int32_t grupo,
                                            bool estoqueUnificado, const std::vector<TLinhaEstorno>& linhas);

    // ---- Entries for exits ------------------------------------------------
    /// Entries of a branch, product, padronização, brand and size with
    /// something free, in the order they are to be consumed (the oldest
    /// movement first; balance records by code).
    std::vector<TEntradaDisponivel> EntradasDisponiveis(db::Transaction& tr, bool prodEstoqueMov, std::int32_t filial,
        const std::string& produto, const std::string& padronizacao, const std::string& marca,
        const std::string& tamanho);

    /// Components of the kit of that product and padronização; empty when
    /// it is no kit.
    std::vector<TComponenteKit> ComponentesKit(db::Transaction& tr, const std::string& produto,
                                               const std::string& padronizacao);
    /// Writes one exit movement (PROD_ESTOQUE_MOV, 'S', grid '**').
    void InserirSaida(db::Transaction& tr, const TSaidaEstoque& saida);
    /// Lowers what is still available of an entry movement.
    void BaixarEntrada(db::Transaction& tr, std::int32_t codEntrada, double qtde);

    // ---- Stock update log --------------------------------------------------
    /// LOG_ATUALIZ_ESTOQUE_MP row; returns ID_LE.
    std::int64_t InsereLogAtualizacaoEstoque(db::Transaction& tr, std::int32_t grupo, const std::string& funcao);

    // ---- Exits of marketplace orders. All run inside the caller's
    // transaction (an order being written): they commit nothing and a
    // failure rolls back with it.
    /// Takes a quantity (truncated to a whole number) out of free stock for
    /// an order and appends where it came from to 'lista': first in, first
    /// out over entry movements by document, one exit on 'codEstoque' in
    /// balance mode.
    void MovimentacaoEstoque(db::Transaction& tr, const TOrigemSaida& origem, double qtde, std::int32_t codEstoque,
                             const std::string& pedido, const std::string& produto, const std::string& padronizacao,
                             const std::string& marca, const std::string& tamanho, const std::string& idModel,
                             TListaItemOrigem& lista);
    void SaidaPorDocumento(db::Transaction& tr, std::int32_t filial, const std::string& pedido,
                           const std::string& produto, const std::string& padronizacao, const std::string& marca,
                           const std::string& tamanho, const std::string& idModel, double qtde, TListaItemOrigem& lista);
    void InserirMovEstoque(db::Transaction& tr, const TOrigemSaida& origem, double qtde, std::int32_t codEntrada,
                           const std::string& pedido, const std::string& produto, const std::string& padronizacao,
                           const std::string& marca, const std::string& tamanho, const std::string& idModel,
                           TListaItemOrigem& lista);

private:
    db::TdmPrinc* dm_;
};

}  // namespace nmp::catalogue
