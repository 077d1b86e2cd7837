// Database failures told to an operator: each common failure produced for
// real (a missing file, a closed port, a row someone else holds, a change
// that lost to a concurrent one) and read as the operator reads it. The file
// held by another program is produced in the login's test, where a second
// process holds it.

#include "database/ErrosOperador.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

using namespace nmp;
using namespace nmp::db;

namespace {

struct Fixture {
    test::TempDatabase banco{"erros"};
    Fixture()
    {
        banco.att.executeImmediate("create table T (ID integer not null primary key, V integer)");
        banco.att.executeImmediate("insert into T (ID, V) values (1, 0)");
    }
    Attachment outra() const { return Attachment::connect(banco.params); }
};

void atualizar(Transaction& tr)
{
    Statement q(tr.attachment(), "update T set V = V + 1 where ID = 1", &tr);
    q.execute(tr);
}

/// Runs 'provocar' and returns the DbError it raised.
std::optional<DbError> falha(const std::function<void()>& provocar)
{
    try {
        provocar();
    } catch (const DbError& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace

TEST(ErrosOperador, FalhasComunsEmPortuguesComOTextoDoServidorNosDetalhes)
{
    Fixture f;
    const bool comServidor = std::getenv("NORVIKMP_TEST_FBSERVER") && *std::getenv("NORVIKMP_TEST_FBSERVER");
    const struct {
        const char* nome;
        TFalhaBanco esperada;
        std::function<void()> provocar;
        bool precisaServidor = false;
    } casos[] = {
        {"arquivo ausente", TFalhaBanco::ArquivoAusente,
         [] {
             ConnectionParams p;
             p.database = (test::runDir() / "nao-existe.fdb").string();
             Attachment::connect(p);
         }},
        {"arquivo que não é um banco", TFalhaBanco::ArquivoInvalido,
         [] {
             const auto arquivo = test::runDir() / "nao-e-banco.fdb";
             std::ofstream(arquivo, std::ios::binary) << std::string(64 * 1024, 'x');
             ConnectionParams p;
             p.database = arquivo.string();
             Attachment::connect(p);
         }},
        {"servidor inalcançável", TFalhaBanco::RedeInacessivel,
         [] {
             // Nothing listens on port 1 of this machine.
             ConnectionParams p;
             p.database = "127.0.0.1/1:" + (test::runDir() / "x.fdb").string();
             Attachment::connect(p);
         }},
        {"senha recusada", TFalhaBanco::LoginRecusado,
         [&] {
             ConnectionParams p = f.banco.params;
             p.password = "nao-e-esta";
             Attachment::connect(p);
         },
         true},
        {"tabela em uso, sem espera", TFalhaBanco::ConflitoDeBloqueio,
         [&] {
             Transaction dono(f.banco.att);
             atualizar(dono);
             Attachment att = f.outra();
             Transaction semEspera(att, Transaction::Mode::ReadCommitted, false);
             Statement(att, "drop table T", &semEspera).execute(semEspera);
             semEspera.commit();
         }},
        // The server reports a row held by someone else as a deadlock.
        {"registro alterado por outro, sem espera", TFalhaBanco::Deadlock,
         [&] {
             Transaction dono(f.banco.att);
             atualizar(dono);
             Attachment att = f.outra();
             Transaction semEspera(att, Transaction::Mode::ReadCommitted, false);
             atualizar(semEspera);
         }},
        {"alteração concorrente venceu", TFalhaBanco::Deadlock,
         [&] {
             Attachment att = f.outra();
             Transaction foto(att, Transaction::Mode::Snapshot);
             Statement(att, "select V from T", &foto).query(foto);
             {
                 Transaction outra(f.banco.att);
                 atualizar(outra);
                 outra.commit();
             }
             atualizar(foto);
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.precisaServidor && !comServidor) continue;  // the embedded engine asks no password
        auto e = falha(c.provocar);
        ASSERT_TRUE(e) << "no error";
        EXPECT_EQ(classificarFalha(*e), c.esperada) << e->what() << " / " << e->code() << " / " << e->sqlState();
        const TDescricaoErro d = descreverErro(*e);
        EXPECT_EQ(d.texto, sentencaParaOperador(c.esperada));
        EXPECT_FALSE(d.texto.empty());
        EXPECT_NE(d.detalhes.find(e->what()), std::string::npos) << "the server's words kept for support";
        EXPECT_NE(d.detalhes.find(e->sqlState()), std::string::npos);
        EXPECT_FALSE(d.fatal);
    }
}

TEST(ErrosOperador, OutrosErrosGuardamAMensagemEOSQL)
{
    Fixture f;
    auto e = falha([&] {
        Transaction tr(f.banco.att);
        Statement(f.banco.att, "select NAO_EXISTE from T", &tr);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(classificarFalha(*e), TFalhaBanco::Outra);
    const TDescricaoErro d = descreverErro(*e);
    EXPECT_EQ(d.texto, e->what()) << "nothing better to say than the server";
    EXPECT_EQ(d.detalhes.find(e->what()), std::string::npos) << "not twice";
    EXPECT_NE(d.detalhes.find("select NAO_EXISTE from T"), std::string::npos);

    // Errors meant for a person pass as they are; a fatal one says how to end.
    const TDescricaoErro fatal = descreverErro(TErroFatal("Conectar", "Caminho do banco não localizado.", "x", 0));
    EXPECT_TRUE(fatal.fatal);
    EXPECT_EQ(fatal.titulo, "Conectar");
    EXPECT_EQ(fatal.detalhes, "x");
    EXPECT_EQ(linhaDeLog(fatal), "Conectar: Caminho do banco não localizado. | x");
}

