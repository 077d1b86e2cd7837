/*
 * Publishes the engine's per-order operations to the order screens. A static table pairs each
 * operation descriptor with a function that calls the matching TIntegracao dispatcher.
 * servicoPedidos copies the descriptors into the service, adds a factory for TMotorPedidos and
 * points at the marketplaces' traits. TMotorPedidos owns one TIntegracao and forwards each
 * interface call to it. Executar looks the operation up by name in that same table, so the names
 * the screens list and the names they send back come from one list.
 */
#include "engine/ServicoPedidos.h"

#include "engine/Integracao.h"
#include "orders/core/Pedidos.h"

#include <stdexcept>

namespace nmp::engine {

namespace {

// One entry per operation that exists: its name, the panel's text, whether
// it is the support account's, and the call. Which marketplaces offer it is
// theirs to say (orders::TTracosMarketplace::operacoes).
struct TEntrada {
    orders::TOperacaoPedidos operacao;
    // A plain function pointer: the captureless lambdas in the table convert to it.
    void (*executar)(TIntegracao&, db::MemDataSet&);
};

// Built once, on the first call, as a function-local static. Its order is the order in which
// servicoPedidos hands the operations to the screens.
const std::vector<TEntrada>& entradas()
{
    // The fulfilment operations run the dispatchers the command line's
    // pos-venda runs; a marketplace whose member is still empty does nothing.
    static const std::vector<TEntrada> e = {
        {{"Enviar Dados NFe", "Aguarde, Enviando dados das Notas Faturadas..."},
         [](TIntegracao& m, db::MemDataSet& ds) { m.EnviarNFeECommerce(ds); }},
        {{"Gerar Rastreio", "Aguarde, Gerando os códigos de rastreio..."},
         [](TIntegracao& m, db::MemDataSet& ds) { m.GerarRastreioECommerce(ds); }},
        {{"Atualizar Rastreio", "Aguarde, Atualizando os rastreios..."},
         [](TIntegracao& m, db::MemDataSet& ds) { m.AtualizarRastreioECommerce(ds); }},
        {{"Agendar Envio", "Aguarde, Agendando de envio..."},
         [](TIntegracao& m, db::MemDataSet& ds) { m.AgendarEnvioEcommerce(ds); }},
        {{"Atualizar Dados Cliente", "Aguarde, Atualizando clientes..."},
         [](TIntegracao& m, db::MemDataSet& ds) { m.AtualizarDadosCliente(ds); }},
        {{"Limpar Etiqueta", "Aguarde, Limpando etiquetas...", true},
         [](TIntegracao& m, db::MemDataSet& ds) { m.LimparEtiqueta(ds); }},
    };
    return e;
}

class TMotorPedidos : public orders::IMotorPedidos {
public:
    explicit TMotorPedidos(db::TdmPrinc& dm) : motor_(dm) {}

    void SelecionarPerfil(std::int32_t perfil) override { motor_.SetPerfilIntegracao(perfil); }
    std::int32_t Integrador() const override { return motor_.Integrador(); }
    std::string TipoEtiqueta() const override { return motor_.GetTipoEtiqueta(); }
    bool BaixarPedidos() override { return motor_.BaixarPedidosECommerce(); }
    std::string MotivoDownloadIncompleto() const override { return motor_.MotivoDownloadIncompleto(); }
    bool ExistePedidoImportacao() override { return motor_.Pedidos().ExistePedidoImportacao(motor_.PerfilIntegracao()); }
    // Writes the downloaded orders, then returns a reference into the motor's Pedidos() set, which
    // stays valid only as long as this motor lives.
    const db::MemDataSet& GravarPedidos() override
    {
        motor_.GravarPedidosECommerce();
        return motor_.Pedidos().PedidosGravacao;
    }
    const db::MemDataSet& PedidosEmGravacao() override { return motor_.Pedidos().fdQryEPed; }
    void Executar(const std::string& operacao, db::MemDataSet& linhas) override
    {
        // The first entry whose name matches runs; a name missing from the table throws
        // invalid_argument.
        for (const auto& e : entradas())
            if (e.operacao.nome == operacao) return e.executar(motor_, linhas);
        throw std::invalid_argument("Ação desconhecida: " + operacao);
    }

private:
    TIntegracao motor_;
};

}  // namespace

orders::TServicoPedidos servicoPedidos()
{
    orders::TServicoPedidos s;
    for (const auto& e : entradas()) s.operacoes.push_back(e.operacao);
    // Each call makes a new motor owning its own TIntegracao on the given data module.
    s.criarMotor = [](db::TdmPrinc& dm) -> std::unique_ptr<orders::IMotorPedidos> {
        return std::make_unique<TMotorPedidos>(dm);
    };
    s.tracos = &tracosMarketplace;
    return s;
}

}  // namespace nmp::engine
