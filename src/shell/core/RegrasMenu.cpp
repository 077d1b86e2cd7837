/*
 * Decides per menu item whether it is shown, from the user name, the ERP sign-on state and the
 * unified stock setting.
 */
#include "shell/core/RegrasMenu.h"

namespace nmp::shell {

bool itemMenuVisivel(TItemMenu item, const TContextoMenu& c)
{
    switch (item) {
        case TItemMenu::Configuracao:
        // The user name is compared exactly, with no case folding.
        case TItemMenu::TestesApi: return c.usuario == "NORVIK" || c.assinaturaERP;
        case TItemMenu::ImportarDadosNFe:
        case TItemMenu::EstornarEstoque: return false;
        // Only the exact value "S" shows the item.
        case TItemMenu::AtualizarEstoque: return c.estoqueUnificado == "S";
        case TItemMenu::Comum: return true;
    }
    return true;
}

}  // namespace nmp::shell
