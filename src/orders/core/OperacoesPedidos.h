#pragma once
// What the orders screen asks of an engine, without knowing the engine: the
// per-order operations that exist (name, the processing panel's text), the
// traits of each marketplace (which of them it offers among the rest) and a
// per-thread object that selects a profile, imports and runs an operation
// over a selection. The engine provides them (engine::servicoPedidos); the screen and its workers only
// see this side, so that the order screens stay below the engine.
//
// Lifetime: a TMotorPedidos works on the data module it was made with (the
// thread's attachment) and must not outlive it; one thread at a time.

#include "database/DPrinc.h"
#include "database/MemDataSet.h"
#include "orders/core/TracosMarketplace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nmp::orders {

struct TOperacaoPedidos {
    std::string nome;         // as the "Ação" list shows it
    std::string textoPainel;  // the processing panel's text while it runs
    /// Offered to the maker's support account ("NORVIK") only.
    bool somenteSuporte = false;
};

class IMotorPedidos {
public:
    virtual ~IMotorPedidos() = default;
    /// Selects the profile, reporting its missing settings.
    virtual void SelecionarPerfil(std::int32_t perfil) = 0;
    virtual std::int32_t Integrador() const = 0;
    virtual std::string TipoEtiqueta() const = 0;
    /// Downloads the profile's new and changed orders; false when something
    /// could not be read (MotivoDownloadIncompleto()).
    virtual bool BaixarPedidos() = 0;
    virtual std::string MotivoDownloadIncompleto() const = 0;
    virtual bool ExistePedidoImportacao() = 0;
    /// Writes the staged orders; returns their outcome list (a few columns
    /// of each order, RESULTADO among them).
    virtual const db::MemDataSet& GravarPedidos() = 0;
    /// The whole rows of the stretch the writing phase works on, while it
    /// works (outcomes as they come).
    virtual const db::MemDataSet& PedidosEmGravacao() = 0;
    /// Runs an operation of the list over 'linhas' (RESULTADO per row).
    virtual void Executar(const std::string& operacao, db::MemDataSet& linhas) = 0;
};

struct TServicoPedidos {
    /// Every operation there is, in the order of the "Ação" list.
    std::vector<TOperacaoPedidos> operacoes;
    std::function<std::unique_ptr<IMotorPedidos>(db::TdmPrinc&)> criarMotor;
    /// The traits of the marketplace of an integrator code (E_INTEGRACAO.ID_IN),
    /// known without selecting a profile; the empty value for a code
    /// without a marketplace. The value lives as long as the program.
    std::function<const TTracosMarketplace&(std::int32_t)> tracos;

    /// The "Ação" list of a profile: "Filtrar Pedidos", the operations its
    /// marketplace offers, then those of the support account when it is he.
    std::vector<std::string> OperacoesDoPerfil(std::int32_t integrador, const std::string& usuario) const;
    /// The operation of that name; nullptr when there is none.
    const TOperacaoPedidos* Operacao(const std::string& nome) const;
};

/// A profile the order screens offer: the active profiles of active marketplaces.
struct TPerfilAtivo {
    std::int32_t id = 0;
    std::string descricao;
    std::int32_t integrador = 0;
};
std::vector<TPerfilAtivo> PerfisAtivos(db::TdmPrinc& dm);

/// A copy of some rows of 'origem' (same fields, in the order given).
db::MemDataSet CopiarLinhas(const db::MemDataSet& origem, const std::vector<int>& linhas);

/// Puts the rows of 'novas' into 'destino' by ID_PE: a row already there
/// takes the values of the fields both have, another is appended. An empty
/// 'destino' takes the fields of 'novas' first. Returns the rows appended.
int IncorporarLinhas(db::MemDataSet& destino, const db::MemDataSet& novas);

}  // namespace nmp::orders
