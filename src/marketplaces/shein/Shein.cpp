// Shein: the token and its listing rules.

#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

engine::TTracosListagem TShein::TracosListagem() const
{
    // Only these two traits are set; every other field keeps its default.
    engine::TTracosListagem t;
    t.CompletaGradePorProduto = true;
    t.CoresETamanhosProprios = true;
    return t;
}

TResultado<void> TShein::GerarTokenShein()
{
    engine::TIntegracao::TPedidoToken pedido;
    pedido.registroAntes = "Gerar Token Shein";
    // The reply is ignored; the token is taken from the engine's TokenNorvik after the request.
    pedido.ler = [this](const Json&) { token_ = motor_.TokenNorvik(); };
    return motor_.TokenMarketplace(pedido);
}

std::string TShein::getTokenShein()
{
    // A new token is generated only when none is cached or the engine's expiry says it has
    // expired; otherwise the cached one is returned unchanged.
    if (token_.empty() || engine::expirado(motor_.ExpiraTokenNorvik())) {
        const auto r = GerarTokenShein();
        // Every regeneration is logged, with the error text the result carries.
        motor_.AddLogFile("getTokenShein:" + r.erro());
        return motor_.TokenOuFalha("getTokenShein", r, false, token_);
    }
    return token_;
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TShein::TracosMarketplace()
{
    // Built once, on the first call; every later call returns the same object.
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        t.nome = "Shein";
        // Shein names its order states by number.
        t.textosStatus = {
            {"1", "Pendente"},         {"2", "A ser enviado"}, {"3", "A ser enviado pela SHEIN"},
            {"4", "Enviado"},          {"5", "Recebido"},      {"6", "Reembolso"},
            {"7", "A ser coletado pela SHEIN"}, {"8", "Perda relatada"}, {"9", "Rejeitado"},
        };
        // The choices are in display order, not numeric: "7" comes right after "2".
        t.opcoesStatus = {{"Pendente", "1"},
                          {"A ser enviado", "2"},
                          {"A ser coletado pela SHEIN", "7"},
                          {"A ser enviado pela SHEIN", "3"},
                          {"Enviado", "4"},
                          {"Recebido", "5"},
                          {"Reembolso", "6"},
                          {"Perda relatada", "8"},
                          {"Rejeitado", "9"}};
        t.etiquetaPronta = "READY";
        t.textosEtiqueta = orders::TextosEtiquetaERP();
        t.tiposEtiquetaRastreio = {"PDF_ITENS", "PDF"};
        // The invoice and the tracking are for pending orders ("1"), the
        // dispatch for those to be sent ("2").
        t.selecionar({"Enviar Dados NFe", "Atualizar Rastreio"}, {{"1"}, true});
        // Scheduling writes "7", which is outside this selection.
        t.selecionar({"Agendar Envio"}, {{"2"}, true});
        t.rastreioAposNFe = true;
        // The four operations that this marketplace offers.
        t.operacoes = {"Enviar Dados NFe", "Atualizar Rastreio", "Agendar Envio", "Limpar Etiqueta"};
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
