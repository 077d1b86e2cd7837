// TikTok Shop warehouses of a profile, each with its delivery options and
// each option with its carriers ("armazem", "armazem/opcao_entrega",
// "armazem/opcao_entrega/transportadora"), saved for the profile screens.

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

#include <stdexcept>

namespace nmp::marketplaces {

namespace {

// The list asks again while the reply cannot be read; this many times in
// all (each request already goes through the retry policy).
constexpr int kTentativasLista = 3;

// The elements of 'chave' under "data" of a "Success" reply; a reply that
// cannot be read or says otherwise raises with 'erro'.
const Json& listaTiktok(const TRespostaGateway& r, const char* chave, const std::string& erro)
{
    const Json& lista = valorJson(r.j, {"data", chave});
    if (!r.texto("message", "Success") || !lista.is_array())
        throw std::runtime_error(erro + r.descricaoFalha("message"));
    return lista;
}

fulfilment::TItemReferencia item(const Json& o, bool comTipo)
{
    return {textoJson(o, "id"), textoJson(o, "name"), comTipo ? textoJson(o, "type") : std::string()};
}

}  // namespace

std::string TTiktok::ListaArmazemTiktok()
{
    for (int tentativa = 0; tentativa < kTentativasLista; ++tentativa) {
        getTokenTiktok();
        const TRespostaGateway r = postGateway(motor_, "armazem", "");
        if (!r.json) continue;
        std::vector<fulfilment::TArmazem> armazens;
        for (const Json& a : listaTiktok(r, "warehouses", "Erro ao Consultar Armazens: ")) {
            fulfilment::TArmazem armazem{item(a, true), {}};
            if (armazem.Armazem.Codigo.empty()) continue;
            const TRespostaGateway ro =
                postGateway(motor_, "armazem/opcao_entrega", Json{{"armazem", armazem.Armazem.Codigo}}.dump());
            for (const Json& o : listaTiktok(ro, "delivery_options", "Erro ao Consultar Armazens / Opção de Entrega: ")) {
                fulfilment::TOpcaoEntrega opcao{item(o, true), {}};
                if (opcao.Opcao.Codigo.empty()) continue;
                const TRespostaGateway rt = postGateway(motor_, "armazem/opcao_entrega/transportadora",
                                                        Json{{"opcao_entrega", opcao.Opcao.Codigo}}.dump());
                for (const Json& t : listaTiktok(rt, "shipping_providers",
                                                 "Erro ao Consultar Armazens / Opção de Entrega / Transportadora: "))
                    if (!textoJson(t, "id").empty()) opcao.Transportadoras.push_back(item(t, false));
                armazem.Opcoes.push_back(std::move(opcao));
            }
            armazens.push_back(std::move(armazem));
        }
        // Saved only when every list was read: a failure above saves nothing.
        fulfilment::SalvarArmazens(motor_.dm(), motor_.PerfilIntegracao(), armazens);
        return "ok";
    }
    throw std::runtime_error("Erro ao Consultar Armazens: a resposta não pôde ser lida.");
}

}  // namespace nmp::marketplaces
