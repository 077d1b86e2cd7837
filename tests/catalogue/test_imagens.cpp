// Listing images on a real catalogue database against the stand-in
// services: the catalogue's pictures uploaded once per profile and recorded,
// what each marketplace takes of them, failed uploads left out, recorded
// images reused, and the product's YouTube video.

#include "Sandbox.h"
#include "catalogue/core/Imagens.h"
#include "engine/Integracao.h"
#include "platform/IniFile.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nmp;
using namespace nmp::engine;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;
using nmp::test::consultar;
using nmp::test::contar;

namespace {

// Product P100: padronização 001 with a main picture and 'detalhes' detail
// pictures of its own, one detail for every padronização, a detail not to
// publish and one without content; padronização 002 without a main picture.
struct Imagens : ::testing::Test, AmbienteServicos {
    // Every helper reads and writes through the data module's catalogue attachment, so after a
    // test rebuilds dm the helpers follow the new connection.
    db::Attachment& cat() { return dm->fdConCatalogo(); }
    std::unique_ptr<TIntegracao> motor_;

    // The engine is built on first use and kept for the whole test; each call only switches its
    // integration profile, so one test can publish for several marketplaces on the same engine and
    // the same catalogue records.
    TIntegracao& motor(int perfil)
    {
        if (!motor_) motor_ = std::make_unique<TIntegracao>(*dm);
        motor_->SetPerfilIntegracao(perfil);
        return *motor_;
    }

    // Inserts and commits one main-picture row of P100 in its own transaction, so the engine,
    // reading afterwards, sees it; an absent address is bound as an empty string, not as null.
    void principal(const std::string& padron, const std::string& conteudo, const std::string& endereco = "")
    {
        db::Transaction tr(cat());
        db::Statement q(cat(),
                        "insert into PADRONIZ_PRODUTO (PRODUTO_PP, PADRONIZ_PP, URI_IMAGEM_PP, IMAGEM_PP, "
                        "IMAGEM_CRC_PP, ENVIAR_CATALOGO_PP) values ('P100', :PAD, :URI, :IMG, :CRC, 'S')",
                        &tr);
        q.bind("PAD", padron).bind("URI", endereco);
        // Empty content stores a null picture with the checksum "00000000" instead of a real one;
        // the warning test uses such a row as a main picture that does not count.
        q.bind("IMG", conteudo.empty() ? db::Value() : db::Value(db::Bytes(conteudo.begin(), conteudo.end())));
        q.bind("CRC", conteudo.empty() ? "00000000" : "1A2B3C4D");
        q.execute(tr);
        tr.commit();
    }
    // Inserts and commits one DETALHE row of P100. A null padronização with todas "S" makes the
    // row shared by every padronização, tipo "V" marks a video rather than an image, and empty
    // content gives a null picture with an empty checksum, unlike the main picture's "00000000".
    void detalhe(const char* padron, const char* todas, const std::string& conteudo, const char* enviar = "S",
                 const char* tipo = "I", const char* uri = nullptr)
    {
        db::Transaction tr(cat());
        db::Statement q(cat(),
                        "insert into DETALHE (PROD_DT, PADRONIZ_DT, TODAS_PADRONIZACOES_DT, TIPO_DT, URI_IMAGEM_DT, "
                        "IMAGEM_DT, IMAGEM_CRC_DT, ENVIAR_CATALOGO_DT) values ('P100', :PAD, :TODAS, :TIPO, :URI, "
                        ":IMG, :CRC, :ENV)",
                        &tr);
        q.bind("PAD", padron ? db::Value(padron) : db::Value()).bind("TODAS", todas).bind("TIPO", tipo);
        q.bind("URI", uri ? db::Value(uri) : db::Value());
        q.bind("IMG", conteudo.empty() ? db::Value() : db::Value(db::Bytes(conteudo.begin(), conteudo.end())));
        q.bind("CRC", conteudo.empty() ? "" : "1A2B3C4D").bind("ENV", enviar);
        q.execute(tr);
        tr.commit();
    }
    // Worked count: catalogo(n) always writes the main picture of 001 and three fixed details, but
    // the tests count only the shared detail and the n numbered ones as images, so catalogo(12)
    // offers 1 main picture and 13 details, and catalogo(2) offers 1 and 3.
    void catalogo(int detalhes)
    {
        principal("001", "JPEG-PRINCIPAL");
        detalhe(nullptr, "S", "JPEG-TODAS");
        detalhe("001", "N", "JPEG-NAO-PUBLICAR", "N");
        detalhe("001", "N", "");
        for (int i = 0; i < detalhes; ++i) detalhe("001", "N", "JPEG-DETALHE-" + std::to_string(i));
    }
    std::vector<std::string> refs(const catalogue::TListaImagens& l)
    {
        std::vector<std::string> r;
        for (const auto& i : l) r.push_back(i.URI + "/" + i.Tipo);
        return r;
    }
    // Lists one profile's IMAGEM_ECOMMERCE rows in insertion-id order as "URI/type"; a string
    // ending in '/' means the row carries no type, which the tests check per marketplace.
    std::vector<std::string> registradas(int perfil)
    {
        std::vector<std::string> r;
        for (const auto& row : consultar(cat(), "select URI_IMAGEM_IE, TIPO_IMAGEM_IE, ID_INTEGRACAO_IE from "
                                              "IMAGEM_ECOMMERCE where ID_PERFIL_INTEGRACAO_IE = " +
                                                  std::to_string(perfil) + " order by ID_IE"))
            r.push_back(row[0].asString() + "/" + row[1].asString());
        return r;
    }
    std::vector<std::string> enviadas()
    {
        std::vector<std::string> r;
        for (const Json& e : sb->collection("imagens_enviadas")) r.push_back(e["image_type"].get<std::string>());
        return r;
    }
};

TEST_F(Imagens, ShopeeTakesTheMainPictureAndTheFirstEightDetailsAndRecordsThem)
{
    // Twelve numbered details plus the shared one give 13 candidate details; Shopee keeps the main
    // picture and the first eight details, 9 in all.
    catalogo(12);
    auto lista = motor(kShopee).MontarListaImagens("P100", "001");
    ASSERT_EQ(lista.size(), 9u);
    EXPECT_EQ(lista[0].URI, "img-3-1") << "the main picture first";
    EXPECT_EQ(lista[0].Tipo, "P");
    EXPECT_EQ(lista[1].Tipo, "D");
    EXPECT_EQ(sb->collection("imagens_enviadas").size(), 9u);
    EXPECT_EQ(registradas(kShopee).size(), 9u);
    for (const auto& r : registradas(kShopee)) EXPECT_EQ(r.back(), '/') << "recorded without a type: " << r;
    // The detail for every padronização comes first among the details (COD_DT order).
    const Json primeiroDetalhe = sb->collection("imagens_enviadas")[1];
    EXPECT_EQ(primeiroDetalhe["bytes"], std::string("JPEG-TODAS").size());

    // A later publish takes the record, without reading or uploading again.
    sb->clearRequests();
    auto deNovo = motor(kShopee).MontarListaImagens("P100", "001");
    for (std::size_t i = 0; i < lista.size(); ++i) EXPECT_EQ(deNovo[i].URI, lista[i].URI);
    EXPECT_EQ(pedidosPara("imagem/upload"), 0u);
}

TEST_F(Imagens, AFailedUploadRecordsNothingAndLaterRunsUseOnlyWhatWasRecorded)
{
    // One attempt: the data module reads the deployment settings when it opens.
    platform::IniFile imp(inst.pasta / "Implantacao.ini");
    // With a single attempt, the one injected 500 fails that upload for good instead of being
    // absorbed by a retry.
    imp.writeString("REPETICAO", "TENTATIVAS", "1");
    imp.save();
    dm = std::make_unique<db::TdmPrinc>(inst.instalacao(), sink);
    catalogo(2);
    // The fault hits only the first upload, which is the main picture; the three details that
    // follow go through.
    sandbox::Fault f;
    f.path = "/norvikmp/index.php/produto/imagem/upload";
    f.times = 1;
    f.status = 500;
    sb->fault(f);
    auto lista = motor(kShopee).MontarListaImagens("P100", "001");
    EXPECT_EQ(lista.size(), 3u) << "the main picture failed; the three details went";
    ASSERT_FALSE(sink.mensagens.empty());
    // rfind at position 0 is a starts-with test: the last message must open with the upload error
    // that names P100/001.
    EXPECT_EQ(sink.mensagens.back().texto.rfind("Erro ao fazer o upload da Imagem do Produto/Padronização \"P100/001\"", 0),
              0u);
    EXPECT_EQ(registradas(kShopee).size(), 3u);

    sb->clearRequests();
    // The second run uploads nothing: the main picture that failed is not tried again, and the
    // list is rebuilt from the three recorded details in the same order.
    auto depois = motor(kShopee).MontarListaImagens("P100", "001");
    ASSERT_EQ(depois.size(), lista.size());
    for (std::size_t i = 0; i < lista.size(); ++i) EXPECT_EQ(depois[i].URI, lista[i].URI);
    EXPECT_EQ(pedidosPara("imagem/upload"), 0u);
}

TEST_F(Imagens, EachMarketplaceTakesItsTypesAndCount)
{
    struct Caso {
        int perfil;
        std::vector<std::string> tiposEnviados;  // image_type of each upload
        std::vector<std::string> tiposLista;
        std::size_t registrados;
    };
    // Expected types: Shein uploads the main picture three times, as "1", "5" and "6", and each of
    // the 11 details as "2", giving 14 uploads and records; TikTok uploads it once as MAIN_IMAGE
    // and the details as ATTRIBUTE_IMAGE, 12 in all, while its list carries the short types "M"
    // and "A".
    const std::vector<std::string> detalhesShein(11, "2"), detalhesTiktok(11, "ATTRIBUTE_IMAGE");
    std::vector<std::string> shein = {"1", "5", "6"}, sheinLista = {"1", "5", "6"};
    shein.insert(shein.end(), detalhesShein.begin(), detalhesShein.end());
    sheinLista.insert(sheinLista.end(), detalhesShein.begin(), detalhesShein.end());
    std::vector<std::string> tiktok = {"MAIN_IMAGE"}, tiktokLista = {"M"};
    tiktok.insert(tiktok.end(), detalhesTiktok.begin(), detalhesTiktok.end());
    tiktokLista.insert(tiktokLista.end(), 11, "A");
    catalogo(10);  // 11 details with the one of every padronização
    const Caso casos[] = {
        {kShein, shein, sheinLista, 14},
        {kTiktok, tiktok, tiktokLista, 12},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.perfil);
        // Each case empties the upload collection, so enviadas sees only this profile's uploads;
        // the recorded rows are already kept apart by profile.
        sb->setCollection("imagens_enviadas", Json::array());
        auto lista = motor(c.perfil).MontarListaImagens("P100", "001");
        std::vector<std::string> tipos;
        for (const auto& i : lista) tipos.push_back(i.Tipo);
        EXPECT_EQ(tipos, c.tiposLista);
        EXPECT_EQ(enviadas(), c.tiposEnviados);
        EXPECT_EQ(registradas(c.perfil).size(), c.registrados);
        // Unlike Shopee's, these two profiles' records each carry the image's type.
        for (const auto& r : registradas(c.perfil)) EXPECT_NE(r.back(), '/') << "recorded with its type: " << r;
    }
    // TikTok's record holds 12; a later publish takes 9 of them.
    EXPECT_EQ(motor(kTiktok).MontarListaImagens("P100", "001").size(), 9u);
}

TEST_F(Imagens, MercadoLivreAndSkyHubGetTheirReferences)
{
    // One numbered detail gives 3 images for Mercado Livre: the main picture, the shared detail
    // and detail 0, each recorded.
    catalogo(1);
    auto ml = motor(kML).MontarListaImagens("P100", "001");
    ASSERT_EQ(ml.size(), 3u);
    EXPECT_NE(ml[0].URI.find("-MLB"), std::string::npos);
    EXPECT_EQ(registradas(kML).size(), 3u);

    // SkyHub: a picture with a public address goes as it is and is not
    // recorded; one without is uploaded to the gateway's image folder.
    principal("003", "JPEG-SEM-ENDERECO");
    principal("004", "JPEG-COM-ENDERECO", "https://imagens.norvik.example/p100-004.jpg");
    auto publica = motor(kSkyHub).MontarListaImagens("P100", "004");
    ASSERT_FALSE(publica.empty());
    EXPECT_EQ(publica[0].URI, "https://imagens.norvik.example/p100-004.jpg");
    EXPECT_EQ(publica[0].Tipo, "P");
    auto enviada = motor(kSkyHub).MontarListaImagens("P100", "003");
    ASSERT_FALSE(enviada.empty());
    // rfind at position 0 checks only the prefix, the services' web address followed by the SkyHub
    // image folder; the rest of the file name is left unchecked.
    EXPECT_EQ(enviada[0].URI.rfind(motor(kSkyHub).servicos().urlWeb + "/skyhub/imagens/", 0), 0u) << enviada[0].URI;
    std::vector<std::string> skyhub;
    for (const auto& r : registradas(kSkyHub)) skyhub.push_back(r);
    EXPECT_EQ(skyhub.size(), 3u) << "the uploaded main picture and the detail of every padronização, twice";
}

TEST_F(Imagens, APadronizacaoWithoutACountingMainPictureGetsNoImagesAndAWarning)
{
    // catalogo(3) serves padronização 001; 002 gets a main-picture row without content, and 005
    // has no row at all, and both must end the same way.
    catalogo(3);
    principal("002", "");  // a row whose checksum says it has no content
    for (const char* padron : {"002", "005"}) {
        SCOPED_TRACE(padron);
        // Clearing the messages each round means the expected count of one is exactly one warning
        // per call.
        sink.mensagens.clear();
        auto lista = motor(kShopee).MontarListaImagens("P100", padron);
        EXPECT_TRUE(lista.empty());
        const std::string aviso = std::string("O produto P100, padronização ") + padron +
                                  " não possui imagens vinculadas. Verifique o Catálogo Digital.";
        ASSERT_EQ(sink.mensagens.size(), 1u);
        EXPECT_EQ(sink.mensagens[0].titulo, "Enviar Produtos");
        EXPECT_EQ(sink.mensagens[0].texto, aviso);
    }
    EXPECT_EQ(pedidosPara("imagem/upload"), 0u) << "no detail is read without a main picture";
    // Padronização 001 still gives its main picture, the shared detail and its three numbered
    // details, 5 images.
    EXPECT_EQ(motor(kShopee).MontarListaImagens("P100", "001").size(), 5u) << "the other padronização keeps its own";
}

TEST_F(Imagens, TheSameReferenceIsRecordedOnce)
{
    catalogue::TImagens img(*dm);
    // Two identical Shopee calls leave one row, while the same reference for Shein adds a second,
    // so duplicates are judged per profile as well as per reference.
    for (int i = 0; i < 2; ++i) img.AddImgCommerce("P100", "001", "img-x", "", 3, kShopee);
    img.AddImgCommerce("P100", "001", "img-x", "", 3, kShein);
    EXPECT_EQ(contar(cat(), "select count(*) from IMAGEM_ECOMMERCE"), 2);
    // Registradas is read after opening the Shopee profile's set, which holds the single row.
    img.AbrirCdsImgEcommerce(kShopee);
    EXPECT_EQ(img.Registradas("P100", "001").size(), 1u);
}

TEST_F(Imagens, OnlyAYouTubeWatchLinkGivesAVideoId)
{
    catalogue::TImagens img(*dm);
    EXPECT_EQ(img.getIdVideoYoutube("P100"), "");
    // A Vimeo link typed "V" and a YouTube watch link typed "I" must both still leave the id
    // empty.
    detalhe(nullptr, "S", "", "S", "V", "https://vimeo.com/12345");
    detalhe(nullptr, "S", "", "S", "I", "https://www.youtube.com/watch?v=imagem");
    EXPECT_EQ(img.getIdVideoYoutube("P100"), "");
    // Only a YouTube watch link on a row typed "V" counts, here one tied to padronização 001
    // rather than shared, and the id is the value of its v parameter.
    detalhe("001", "N", "", "S", "V", "https://www.youtube.com/watch?v=NrvkDemo01A");
    EXPECT_EQ(img.getIdVideoYoutube("P100"), "NrvkDemo01A");
}

}  // namespace
