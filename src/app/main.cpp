// norvikmp: the desktop program.
//   norvikmp [--pasta PASTA] [usuario senha run]

#include "components/Recursos.h"
#include "database/DPrinc.h"
#include "platform/SinaisParada.h"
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
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <filesystem>
#include <memory>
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
    // Before Qt and the database engine start threads of their own.
    platform::instalarSinaisParada();
    QApplication app(argc, argv);
    // The caption of every box that has none of its own.
    QApplication::setApplicationName(QStringLiteral("Norvik Marketplace"));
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
        QMessageBox::critical(nullptr, QApplication::applicationName(), QString::fromUtf8(e.what()));
        return 2;
    }
    db::configureEmbeddedLockDir((args.pasta / ".firebird").string());

    ui::TSinkTela sinkInicial;
    db::TdmPrinc dm(db::TInstalacao(args.pasta), sinkInicial);
    shell::TKVRConnection kvr;
    shell::TListasIntegracao listas;

    auto janelas = shell::janelasDoSistema();
    const auto titulos = shell::TTitulosAssinaturaERP::ler(dm.implantacao());
    ui::TfrmPrinc frmPrinc(dm, listas, [&] { return shell::assinaturaERPPresente(*janelas, titulos); });
    ui::TfrmLogin frmLogin(dm, kvr, frmPrinc, args.login);
    if (frmLogin.encerrando()) return 0;

    // A stop asked by the system (SIGTERM, SIGINT) ends the program as
    // closing it does: workers cancelled, screens closed, and the data
    // module detaches when main returns.
    auto parar = [&] {
        frmLogin.cancelar();
        frmLogin.hide();
        frmPrinc.close();
        QCoreApplication::quit();
    };
    std::unique_ptr<QSocketNotifier> parada;
    QTimer consultaParada;
    if (platform::descritorParada() >= 0) {
        parada = std::make_unique<QSocketNotifier>(platform::descritorParada(), QSocketNotifier::Read);
        QObject::connect(parada.get(), &QSocketNotifier::activated, [&] {
            parada->setEnabled(false);
            parar();
        });
    } else {
        // Where the stop has no descriptor, it is looked at now and then.
        QObject::connect(&consultaParada, &QTimer::timeout, [&] {
            if (!platform::paradaSolicitada()) return;
            consultaParada.stop();
            parar();
        });
        consultaParada.start(200);
    }

    // With an access server only the login window chooses the database, so
    // the ERP's sign-on cannot skip it there.
    if (!kvr.temHost() && shell::loginDispensadoPeloERP(*janelas, titulos))
        frmLogin.EntrarPelaAssinaturaERP();
    else
        frmLogin.show();
    const int codigo = app.exec();
    // A fatal error's own exit code (the database file missing).
    if (auto c = frmLogin.codigoSaida()) return *c;
    if (auto c = frmPrinc.codigoSaida()) return *c;
    return codigo;
}
