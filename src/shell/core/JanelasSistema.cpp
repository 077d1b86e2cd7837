/*
 * Checks whether the ERP has signed its user in, by asking an IJanelasSistema for windows of given
 * classes and titles. The platform search here always answers no.
 */
#include "shell/core/JanelasSistema.h"

namespace nmp::shell {

namespace {

class TJanelasSemBusca : public IJanelasSistema {
public:
    // Reports no window for any class and title, so both checks below are always false with this
    // search.
    bool existeJanela(const std::string&, const std::string&) const override { return false; }
};

}  // namespace

std::unique_ptr<IJanelasSistema> janelasDoSistema() { return std::make_unique<TJanelasSemBusca>(); }

TTitulosAssinaturaERP TTitulosAssinaturaERP::ler(const db::TImplantacao& implantacao)
{
    return {implantacao.valor("LOGIN", "TITULO_ENTRADA_LIVRE"), implantacao.valor("LOGIN", "TITULO_LOGIN_MANUAL")};
}

bool assinaturaERPPresente(const IJanelasSistema& janelas, const TTitulosAssinaturaERP& titulos)
{
    // An empty title is treated as unset and short-circuits before any search.
    return !titulos.entradaLivre.empty() && janelas.existeJanela("TKVRValidate", titulos.entradaLivre);
}

bool loginDispensadoPeloERP(const IJanelasSistema& janelas, const TTitulosAssinaturaERP& titulos)
{
    // The skip needs both titles set, the sign-on window found and the manual login window absent.
    return assinaturaERPPresente(janelas, titulos) && !titulos.loginManual.empty() &&
           !janelas.existeJanela("TForm", titulos.loginManual);
}

}  // namespace nmp::shell
