#pragma once
// The ERP side of keeping marketplace stock equal to ERP stock: the
// quantity a listing's variation publishes (QtdeEstoqueUnificado), the
// stock-update log (LOG_ATUALIZ_ESTOQUE_MP and its lines), and the active
// listings of a profile whose stock a run re-sends.
//
// Lifetime rules: a TSincEstoque serves one run of one profile group. It
// prepares its statements once on the attachment of the transaction given
// to the constructor (the quantity query's trace file is written then, once)
// and uses them in every transaction of that attachment afterwards; it
// must not outlive the attachment. Values are always bound as parameters.

#include "catalogue/core/RegistrosProduto.h"
#include "database/DPrinc.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nmp::catalogue {

/// A quantity as the marketplaces take it: never below zero (a marketplace
/// refuses negative stock and keeps the old quantity on sale).
double QuantidadePublicavel(double caixas, std::int32_t incremento);
/// A quantity of the log's integer column: rounded half to even.
std::int64_t ArredondarMeioPar(double qtde);

/// One row of the listing query of a stock re-send: a variation of one of
/// the profile's active listings with its stock item.
struct TLinhaListagemEstoque {
    std::int32_t IdEP = 0;
    std::string CodProdutoEP;    // the listing's marketplace id
    std::string Produto, Padronizacao;
    std::string CodVariacao;     // the variation's marketplace id
    std::int32_t IdProdItemEstoque = 0;
};

class TSincEstoque {
public:
    TSincEstoque(db::TdmPrinc& dm, db::Transaction& tr, std::int32_t grupo);
    ~TSincEstoque();
    TSincEstoque(const TSincEstoque&) = delete;
    TSincEstoque& operator=(const TSincEstoque&) = delete;

    std::int32_t Grupo() const { return grupo_; }
    /// The text of the quantity query as the trace file holds it.
    const std::string& SQLQuantidade() const { return sql_; }

    /// The quantity to publish for a stock item on the profile's listing
    /// 'idListagem': the stock of the item (the group's loose stock under
    /// unified stock; the first branch's, less reservations, otherwise)
    /// plus the listing's increment; 0 when there is no stock, and never
    /// below 0. A size "*" item never matches and publishes 0.
    double QtdeEstoqueUnificado(db::Transaction& tr, std::int32_t idProdItemEstoque, const std::string& idListagem,
                                std::int32_t perfil);
    /// Reads the stock of these items now, a few dozen per query, for the
    /// QtdeEstoqueUnificado calls that follow; an item not read here is read
    /// alone when asked for. Replaces what an earlier call read, so that a
    /// run reading a stretch of listings at a time publishes the stock of
    /// that moment.
    void Preparar(db::Transaction& tr, const std::vector<std::int32_t>& itens);
    /// One LOG_ATUALIZ_ESTOQUE_MP_ITENS row: the quantity sent for a stock item.
    void InsereItensLogAtualizacaoEstoque(db::Transaction& tr, std::int64_t idLog, std::int32_t idProdItemEstoque,
                                          std::int32_t perfil, double qtde);

    /// The profile's active listings ("NORMAL" or "active") with their
    /// variations linked to a stock item, of one product and padronização
    /// when given, ordered by listing.
    static std::vector<TLinhaListagemEstoque> ListagensAtivas(db::Transaction& tr, std::int32_t perfil,
                                                              const std::string& produto,
                                                              const std::string& padronizacao);

private:
    /// What the stock of the items gives to publish before the increment,
    /// one query per kItensPorConsulta items.
    void lerDisponiveis(db::Transaction& tr, const std::int32_t* itens, std::size_t n,
                        std::unordered_map<std::int32_t, double>& out);

    std::int32_t grupo_;
    std::string sql_;
    struct Consultas;
    std::unique_ptr<Consultas> q_;
    // The items read by Preparar.
    std::unordered_map<std::int32_t, double> disponiveis_;
    // The increment of a listing is read once per run.
    std::map<std::pair<std::int32_t, std::string>, std::int32_t> incrementos_;
};

}  // namespace nmp::catalogue
