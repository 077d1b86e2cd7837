#pragma once
// The ERP's sign-on check: when the ERP has already signed its user in on
// this workstation, its sign-on window is open and this program skips its
// own login. The check is a search of the workstation's top-level windows by
// class and title, which only the platform can do.
//
// On this platform no search of another program's windows is available (the
// ERP's sign-on windows exist only on the ERP's own desktop), so
// janelasDoSistema() finds nothing and the login window is always shown.
// Tests give their own IJanelasSistema to exercise the skip.

#include "database/Installation.h"

#include <memory>
#include <string>

namespace nmp::shell {

class IJanelasSistema {
public:
    virtual ~IJanelasSistema() = default;
    /// Whether a top-level window of this class with exactly this title exists.
    virtual bool existeJanela(const std::string& classe, const std::string& titulo) const = 0;
};

/// The search of this platform.
std::unique_ptr<IJanelasSistema> janelasDoSistema();

/// The ERP's window titles, from the deployment settings ([LOGIN]
/// TITULO_ENTRADA_LIVRE and TITULO_LOGIN_MANUAL). An installation without
/// them never skips the login.
struct TTitulosAssinaturaERP {
    std::string entradaLivre;  // of the window of class "TKVRValidate"
    std::string loginManual;   // of the window of class "TForm"
    static TTitulosAssinaturaERP ler(const db::TImplantacao& implantacao);
};

/// The ERP's sign-on window is open.
bool assinaturaERPPresente(const IJanelasSistema& janelas, const TTitulosAssinaturaERP& titulos);
/// The ERP signed its user in: its sign-on window is open and its manual
/// login window is not.
bool loginDispensadoPeloERP(const IJanelasSistema& janelas, const TTitulosAssinaturaERP& titulos);

}  // namespace nmp::shell
