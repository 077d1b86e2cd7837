#pragma once
// What the shell's tests share: an application for offscreen widgets, an
// event loop that runs until a condition holds, window captures for a person
// to look at, and an installation with the ERP's users and the login's
// deployment values.

#include "support/TestInstallation.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace nmp::test {

/// False when the process already has an application without widgets.
bool garantirAplicacaoWidgets();

/// Processes events until 'condicao' holds; false when 'limiteMs' passed first.
bool esperarAte(const std::function<bool()>& condicao, int limiteMs = 20000);
/// Processes the events already posted (queued signals, deferred deletes).
void processarEventos();

/// Writes the window's picture to $NORVIKMP_CAPTURAS/<nome>.png when that
/// variable names a folder; does nothing otherwise.
void capturar(QWidget& janela, const QString& nome);

/// A test installation whose access database holds the ERP users below,
/// with the login's deployment values ([LOGIN], [SERVIDOR_ACESSO]).
///   DEMO / demo            master
///   OPERADOR / operador    groups VENDAS-ECOMMERCE (the second holds the right)
///   GERENTE / gerente      groups ECOMMERCE-FINANCEIRO (the first holds it)
///   VISITANTE / visitante  groups CONSULTA-FINANCEIRO (no right)
class InstalacaoLogin : public TestInstalacao {
public:
    /// 'atualizado': the company database with every schema update applied.
    explicit InstalacaoLogin(bool atualizado = true);

    std::string salSuporte;
    std::string senhaBasic;
    std::vector<std::uint8_t> tabelaChaves;

    /// Writes "Parametros.ini" with [KVRSERVER] HOST (empty: no entry).
    void hostAcesso(const std::string& host);
    /// Registers the company path enciphered in BD_PRINCIPAL, as the ERP's tools do.
    void registrarPrincipal(const std::string& caminho);
    /// Sets one ERP parameter of the company database.
    void parametro(const std::string& grupo, const std::string& nome, const std::string& valor);
};

/// Another program holding a database file open with the embedded engine,
/// as an ERP tool on the same workstation would (isql-fb, in a process of
/// its own). The engine opens a file for one process at a time, so while
/// this lives nobody else opens it.
class OutroProgramaComBanco {
public:
    /// Returns once the other program has the file open and locked as the
    /// engine locks it; throws std::runtime_error when it could not.
    explicit OutroProgramaComBanco(const std::filesystem::path& banco);
    ~OutroProgramaComBanco();
    OutroProgramaComBanco(const OutroProgramaComBanco&) = delete;
    OutroProgramaComBanco& operator=(const OutroProgramaComBanco&) = delete;
    /// Ends the other program (the file is free afterwards).
    void encerrar();

private:
    int pid_ = -1;
    int entrada_ = -1;
    int saida_ = -1;
};

}  // namespace nmp::test
