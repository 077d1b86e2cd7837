#pragma once
// The listing builders: they turn the marked rows of the stock selection
// into listing records (TRegProd) with their variations and reservation
// lines, one product row at a time, and hand each finished listing to the
// send. Which builder a product goes through depends on its send level and
// the marketplace:
//   - per colour: one listing per product and padronização (Shopee, level 1);
//   - per product: one listing per product carrying every padronização;
//   - per price: one listing per product and price (Mercado Livre).
//
// Lifetime rules: a TConstrutoresListagem holds references to the engine
// (its current profile decides marketplace, unified stock and send level)
// and to the selection; both must outlive it. Make one per send run. It
// reports skipped rows through the data module's message sink.

#include "catalogue/core/SelecaoEstoque.h"
#include "engine/Integracao.h"
#include "catalogue/core/RegistrosProduto.h"
#include "engine/Adaptador.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nmp::engine {

using catalogue::TListaImagens;
using catalogue::TListaProdutos;
using catalogue::TRegProd;

enum class TConstrutorListagem { PorCor, PorProduto, PorPreco };

/// The send level of a product: its own for the profile (-1 = none), else
/// the profile's.
std::int32_t NivelEnvioProduto(std::int32_t nivelProduto, std::int32_t nivelPerfil);
/// A marketplace that lists per price always does (Mercado Livre); one that
/// lists per colour does at level 1 (Shopee); everything else per product.
TConstrutorListagem EscolherConstrutor(const TTracosListagem& tracos, std::int32_t nivelEnvio);

/// A descriptive text as the marketplaces take it: every line break becomes
/// the two characters backslash and "n".
std::string DescricaoDetalhada(const std::string& texto);
/// "PÉ DE  NUVEM" → "Pé De Nuvem": each word capitalised, single spaces.
std::string MarcaCapitalizada(const std::string& descricao);

class TConstrutoresListagem {
public:
    /// Sends one finished listing to the marketplace (the send step).
    using TEnviar = std::function<void(TRegProd&)>;
    /// The images of a product and padronização for a new variation.
    using TImagens = std::function<TListaImagens(const std::string& produto, const std::string& padronizacao)>;

    TConstrutoresListagem(TIntegracao& motor, catalogue::TSelecaoEstoque& selecao, TEnviar enviar,
                          TImagens imagens = {});

    /// Builds and sends the listings of one product row with the builder
    /// its send level and the profile's marketplace call for. Under unified
    /// stock each sent listing is first appended to 'lista'. 'tr' is the
    /// transaction the send runs in (availability is checked in it).
    void MontarRegProd(db::Transaction& tr, int linhaProduto, TListaProdutos& lista);
    TConstrutorListagem Construtor(int linhaProduto) const;

    void MontarRegProdPorCor(db::Transaction& tr, int linhaProduto, TListaProdutos& lista);
    void MontarRegProdPorProduto(db::Transaction& tr, int linhaProduto, TListaProdutos& lista);
    void MontarRegProdPorPreco(db::Transaction& tr, int linhaProduto, TListaProdutos& lista);

    /// Rows the per-product builder reported and skipped; the send may add
    /// its own failures for the run's summary.
    int ErrosEnvio = 0;

private:
    void iniciar(db::Transaction& tr, TRegProd& reg, int linhaProduto, const std::string& sku,
                 const std::string& desc, const std::string& codPadronizacao);
    bool adicionarLinha(db::Transaction& tr, TRegProd& reg, int linha, bool porProduto, bool idDaLinha,
                        std::int32_t idEProduto);
    void completarGrade(db::Transaction& tr, TRegProd& reg);
    void enviar(TRegProd& reg, TListaProdutos& lista);
    void relatar(const std::string& produto, const std::string& padronizacao, const std::string& mensagem,
                 bool porProduto);

    TIntegracao* motor_;
    TTracosListagem tracos_;
    catalogue::TSelecaoEstoque* selecao_;
    TEnviar enviar_;
    TImagens imagens_;
};

}  // namespace nmp::engine
