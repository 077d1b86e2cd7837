#pragma once
// The operator's selection of ERP stock to publish: the stock of the profile
// (or of the profile group under unified stock) searched with the send
// screen's filters, shown as a product table with the size rows of each
// product, the operator's marks and quantities on it, and the checks that
// guard a full send.
//
// Lifetime rules: a TSelecaoEstoque holds a reference to the data module of
// its thread and owns the two selection tables; each search empties and
// refills them, and they live until the next search, Limpar or the owner's
// end. Operator filter values are always bound as parameters. Messages go
// through the data module's message sink.

#include "database/DPrinc.h"
#include "database/MemDataSet.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nmp::catalogue {

/// One filter of the send screen: a comma list as the operator typed it
/// (each element trimmed; empty elements ignored) and whether the rows must
/// be in the list ("Apenas") or out of it ("Exceto").
struct TFiltroLista {
    std::string Valores;
    bool Exceto = false;
    bool vazio() const;
};

/// The send screen's filters.
struct TFiltroEstoque {
    TFiltroLista Produto, Padronizacao, Marca, Docto, Filial, Linha, Grupo, Colecao;
    /// "Exibir Somente Produtos da Tabela de Preço do Perfil de Integração".
    bool ApenasTabelaPreco = false;
    /// Profile whose linked products are shown (0 = none; unified stock only).
    std::int32_t PerfilFiltro = 0;
};

/// What a marketplace requires of a product before it is listed.
struct TExigenciasAnuncio {
    bool Medidas = false;  // gross weight, height, width and length above zero
    bool Ean = false;      // every size with an EAN
};

/// What one search needs of the engine's current profile.
struct TPesquisaEstoque {
    std::int32_t Grupo = 0;            // profile group (its branches under unified stock)
    std::int32_t Perfil = 0;
    std::int32_t Integrador = 0;       // the integrator the categories are mapped for
    std::int32_t IdTabelaPrecos = 0;   // the profile's default price table
    bool SemAnunciosRemovidos = false; // the marketplace's deleted listings are not shown as linked
    TFiltroEstoque Filtro;
};

/// A query text with the values of its named parameters.
struct TConsultaSQL {
    std::string SQL;
    std::vector<std::pair<std::string, db::Value>> Parametros;
};

class TSelecaoEstoque {
public:
    explicit TSelecaoEstoque(db::TdmPrinc& dm);

    /// One row per product, ordered by PROD.
    db::MemDataSet cdsProdEstoque;
    /// One row per stock record and size, ordered by PROD, PADRON, MARCA_ES,
    /// NUMERACAO, FILIAL_ES. COD_ESTOQUE -1 marks a row that stands for no
    /// single record: a row without stock (branch 0) or, under unified
    /// stock, the group's stock of a size.
    db::MemDataSet cdsEstoque;

    // ---- Search ----------------------------------------------------------
    /// Fills both tables: rows without stock first when the filters call for
    /// them (the price table's products when only those are shown and no
    /// filter profile is chosen; the filter profile's linked products when
    /// one is), then the stock itself. The query text goes to the trace
    /// file "MP_sqlEstoque.sql" before it runs.
    void Pesquisar(const TPesquisaEstoque& p);
    /// The full stock query: the stock query head with the screen's filters.
    TConsultaSQL SQLEstoque(db::Transaction& tr, std::int32_t grupo, std::int32_t idTabelaPrecos,
                            const TFiltroEstoque& filtro);
    /// Products and padronizações (not blocked) of the price table's rows,
    /// with their product columns, for rows without stock.
    std::vector<db::Row> ProdutosTabelaPreco(db::Transaction& tr, std::int32_t idTabelaPrecos,
                                             const TFiltroEstoque& filtro);
    /// Products and padronizações (not blocked) of the stock items linked to
    /// the listings of a profile, for rows without stock.
    std::vector<db::Row> ProdutosPerfil(db::Transaction& tr, std::int32_t perfil, const TFiltroEstoque& filtro);
    /// Refills both tables from the stock rows, after the rows without stock
    /// of 'semEstoque' (those whose product and padronização have a picture
    /// in the catalogue); a stock row replaces the row without stock of its
    /// product, padronização and size.
    void ProcessarCDSEstoque(db::Transaction& tr, const std::vector<db::Row>& sqlEstoque,
                             const std::vector<db::Row>& semEstoque, std::int32_t idTabelaPrecos,
                             std::int32_t integrador, std::int32_t perfil, bool estoqueUnificado);
    /// Empties both tables (a new profile, a reservation made).
    void Limpar();
    /// Whether the last search was of unified stock.
    bool EstoqueUnificado() const { return unificado_; }

    // ---- Rows ------------------------------------------------------------
    /// Rows of cdsEstoque of a product, in table order: the size table
    /// under a product row.
    std::vector<int> LinhasEstoque(const std::string& produto) const;
    int LinhaProduto(const std::string& produto) const;

    // ---- Selection edits ---------------------------------------------------
    /// Marks or clears a product row with all its size rows; a marked size
    /// row is to send its whole available quantity.
    void SelecionarProduto(int linhaProduto, bool selecionado);
    /// Marks or clears one size row. Without unified stock the quantity
    /// follows: all of the available quantity when there is at least one,
    /// none otherwise or when cleared.
    void SelecionarEstoque(int linha, bool selecionado);
    /// The quantity the operator typed; above zero it marks the row.
    void InformarQtdeReservar(int linha, double qtde);

    // ---- Validation --------------------------------------------------------
    /// Checks every marked row before a full send; each product stops at its
    /// first problem, which a warning box shows. False when any failed.
    bool DadosValidosEnviarProdutos(const TExigenciasAnuncio& exigencias, std::int32_t grupo);
    bool DadosValidosEnviarProdutos(db::Transaction& tr, const TExigenciasAnuncio& exigencias, std::int32_t grupo);
    /// The problems of the marked rows that stop a reservation, each once.
    std::vector<std::string> ProblemasReserva() const;
    /// Shows the problems of ProblemasReserva in one warning box; true when
    /// there are none.
    bool ValidarProdutosReserva();

private:
    // Set by Pesquisar: the variations of deleted listings are not shown.
    bool semRemovidos_ = false;
    std::vector<db::Row> produtosSemEstoque(db::Transaction& tr, const char* fonte, const char* parametro,
                                            std::int32_t valor, const TFiltroEstoque& filtro);
    void adicionarProduto(const db::Row& r, std::int32_t integrador, std::int32_t perfil);
    void adicionarSemEstoque(db::Transaction& tr, const db::Row& r, std::int32_t idTabelaPrecos,
                             std::int32_t integrador, std::int32_t perfil);

    db::TdmPrinc* dm_;
    bool unificado_ = false;
};

}  // namespace nmp::catalogue
