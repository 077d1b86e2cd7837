/*
 * Points a demo installation's databases at a Firebird server instead of local files. The inner
 * block stores in BD_PRINCIPAL the server-qualified path of EMPRESA.FDB, enciphered with the
 * installation's principal cipher, and ends the TdmPrinc before the ini files are rewritten. Each
 * connection section then gets the server, the implantation file gets the password, and the data
 * files are opened to every user.
 */
#include "support/ServidorFirebird.h"

#include "database/DPrinc.h"
#include "database/Installation.h"
#include "platform/IniFile.h"
#include "support/TestInstallation.h"

namespace nmp::test {

namespace fs = std::filesystem;

void servirPeloServidor(const fs::path& pasta, const std::string& servidor, const std::string& senha)
{
    {
        SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        // Kept as "server:absolute path", e.g. "fbhost/3051:/tmp/x/dados/EMPRESA.FDB".
        const std::string cifrado = db::cifrarCaminhoPrincipal(
            servidor + ":" + fs::absolute(pasta / "dados" / "EMPRESA.FDB").string(), dm.implantacao().cifraPrincipal());
        db::Attachment& acesso = dm.fdConAcesso();
        db::Transaction tr(acesso);
        db::Statement upd(acesso, "update BD_PRINCIPAL set SENHA = :SENHA", &tr);
        upd.bind("SENHA", db::Bytes(cifrado.begin(), cifrado.end()));
        upd.execute(tr);
        tr.commit();
    }
    platform::IniFile ini(pasta / "norvikmp.ini");
    // "host" or "host/port", as the connection file keeps them apart.
    const auto barra = servidor.find('/');
    for (const char* secao : {"BD-KVR", "BD-CATALOGO", "BD-ACESSO"}) {
        ini.writeString(secao, "SERVER", servidor.substr(0, barra));
        // "fbhost/3051" gives SERVER "fbhost" and PORT "3051"; plain "fbhost" writes SERVER only
        // and leaves PORT as it was.
        if (barra != std::string::npos) ini.writeString(secao, "PORT", servidor.substr(barra + 1));
    }
    ini.save();
    platform::IniFile imp(pasta / "Implantacao.ini");
    imp.writeString("BANCO", "SENHA1", senha);
    imp.save();
    // The server reads and writes the files as its own user.
    fs::permissions(pasta / "dados", fs::perms::all);
    // Not recursive: only the folder and the entries directly inside it get permissions 0777.
    for (const auto& f : fs::directory_iterator(pasta / "dados")) fs::permissions(f.path(), fs::perms::all);
}

}  // namespace nmp::test
