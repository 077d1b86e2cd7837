// norvikmp: the desktop program.
//   norvikmp [--pasta PASTA] [usuario senha run]

#include "database/DPrinc.h"
#include "components/Recursos.h"
#include "shell/ui/SinkTela.h"

#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMessageBox>
#include <QStatusBar>
#include <QTranslator>

#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    nmp::ui::inicializarRecursos();
    QApplication::setApplicationName(QStringLiteral("Norvik MP"));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QTranslator qtbase;
    if (qtbase.load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtbase);

    QStringList args = app.arguments();
    fs::path pasta = fs::path(QCoreApplication::applicationDirPath().toStdString());
    int i = args.indexOf(QStringLiteral("--pasta"));
    if (i > 0 && i + 1 < args.size()) pasta = fs::absolute(args[i + 1].toStdString());
    fs::create_directories(pasta / ".firebird");
    nmp::db::configureEmbeddedLockDir((pasta / ".firebird").string());

    QMainWindow janela;
    janela.setWindowTitle(QStringLiteral("Norvik Marketplace"));
    janela.setCentralWidget(new QMdiArea(&janela));
    janela.resize(1100, 700);
    nmp::ui::TSinkTela sink(&janela);
    nmp::db::TdmPrinc dm(nmp::db::TInstalacao(pasta), sink);
    try {
        auto* empresa = new QLabel(QString::fromStdString(dm.BuscaCodEmpresa()));
        janela.statusBar()->addPermanentWidget(empresa);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Norvik MP"), QString::fromUtf8(e.what()));
        return 1;
    }
    janela.show();
    return app.exec();
}
