#pragma once
// Which items of the main window's menu an operator sees. Items whose screen
// has not been built yet are named here too, so that the screen that adds
// one follows the same rules.

#include <string>

namespace nmp::shell {

enum class TItemMenu {
    Comum,             // every other item: always shown
    Configuracao,      // the support staff's only
    TestesApi,         // the support staff's only
    ImportarDadosNFe,  // hidden
    EstornarEstoque,   // hidden
    AtualizarEstoque,  // with the unified stock only
};

struct TContextoMenu {
    std::string usuario;
    bool assinaturaERP = false;       // the ERP's sign-on window is open on this workstation
    std::string estoqueUnificado;     // setting ESTOQUE_UNIFICADO
};

bool itemMenuVisivel(TItemMenu item, const TContextoMenu& contexto);

}  // namespace nmp::shell
