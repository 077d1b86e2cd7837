// norvikmp: the desktop program.
//   norvikmp [--pasta PASTA] [usuario senha run]

#include "components/Recursos.h"
#include "database/DPrinc.h"
#include "shell/core/Argumentos.h"
#include "shell/core/JanelasSistema.h"
#include "shell/core/KVRConnection.h"
#include "shell/core/ListasIntegracao.h"
#include "shell/ui/FLogin.h"
#include "shell/ui/FPrinc.h"
#include "shell/ui/SinkTela.h"
#include "shell/ui/Visual.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace nmp;

namespace {

void configurarIdioma(QApplication& app, QTranslator& qtbase)
{
    const QLocale ptBR(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(ptBR);
    // Qt's own texts of standard buttons and dialogs ("Sim", "Não", "Cancelar").
    if (qtbase.load(ptBR, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtbase);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvik MP"));
    QApplication::setStyle(ui::estiloPrograma());
    // The login window is hidden, not closed, once the main window shows; the
    // program ends when the main window closes or the login is abandoned.
    QApplication::setQuitOnLastWindowClosed(false);
    ui::inicializarRecursos();
    QApplication::setWindowIcon(ui::iconePrograma());
    QTranslator qtbase;
    configurarIdioma(app, qtbase);

    shell::TArgumentosPrograma args;
    try {
        // Qt has taken its own options out of argv by now.
        std::vector<std::string> lista(argv + 1, argv + argc);
        args = shell::lerArgumentosPrograma(lista, QCoreApplication::applicationDirPath().toStdString());
        fs::create_directories(args.pasta / ".firebird");
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("NorvikMP"), QString::fromUtf8(e.what()));
        return 2;
    }
    db::configureEmbeddedLockDir((args.pasta / ".firebird").string());

    ui::TSinkTela sinkInicial;
    db::TdmPrinc dm(db::TInstalacao(args.pasta), sinkInicial);
    shell::TKVRConnection kvr;
    dm.setFonteBancoKVR(&kvr);
    shell::TListasIntegracao listas;

    auto janelas = shell::janelasDoSistema();
    const auto titulos = shell::TTitulosAssinaturaERP::ler(dm.implantacao());
    ui::TfrmPrinc frmPrinc(dm, listas, [&] { return shell::assinaturaERPPresente(*janelas, titulos); });
    ui::TfrmLogin frmLogin(dm, kvr, frmPrinc, args.login);
    if (frmLogin.encerrando()) return 0;

    // With an access server only the login window chooses the database, so
    // the ERP's sign-on cannot skip it there.
    bool dispensado = !kvr.temHost() && shell::loginDispensadoPeloERP(*janelas, titulos) &&
                      ui::entrarPelaAssinaturaERP(dm, frmPrinc);
    if (!dispensado) {
        dm.setSink(frmLogin.sink());
        frmLogin.show();
    }
    return app.exec();
}
