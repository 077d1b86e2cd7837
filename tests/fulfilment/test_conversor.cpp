// The thermal-label converter program, run as the label download runs it:
// a real PDF label (the one the stand-in services serve) becomes a ZPL label
// whose graphic decodes back to the page's black dots and whose item list
// follows the settings; a converter that fails, hangs or is missing leaves
// no label and is told as the missing output.

#include "ApoioEnvio.h"
#include "Sandbox.h"
#include "fulfilment/core/Conversor.h"
#include "support/TestDatabase.h"

#include <QByteArray>
#include <QProcess>
#include <QImage>
#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace nmp;
namespace fs = std::filesystem;

namespace {

// The settings the label download gives the converter.
constexpr double kDpi = 72.0 * 2.5;
constexpr int kPretura = 51;

struct Grafico {
    int x = 0, y = 0, largura = 0, altura = 0;
    std::vector<std::string> linhas;  // hex digits per row
    bool preto(int px, int py) const
    {
        const int v = std::stoi(linhas[std::size_t(py)].substr(std::size_t(px / 4), 1), nullptr, 16);
        return v & (8 >> (px % 4));
    }
};

// Zebra's compressed ASCII hex read back without the converter's code:
// G..Y and g..z add up a repeat count for the next digit, "," ends a row
// with white, "!" with black, ":" repeats the row above.
std::optional<Grafico> lerGrafico(const std::string& zpl)
{
    std::smatch m;
    static const std::regex re(R"(\^FO(\d+),(\d+)\^GFA,(\d+),(\d+),(\d+),([^\^]*)\^FS)");
    if (!std::regex_search(zpl, m, re)) return std::nullopt;
    Grafico g;
    g.x = std::stoi(m[1]);
    g.y = std::stoi(m[2]);
    const int total = std::stoi(m[3]), porLinha = std::stoi(m[5]);
    const std::size_t digitos = std::size_t(porLinha) * 2;
    const std::string dados = m[6];
    std::string linha;
    int repeticao = 0;
    auto fechar = [&](char preenche) {
        linha.resize(digitos, preenche);
        g.linhas.push_back(linha);
        linha.clear();
    };
    for (char c : dados) {
        if (c >= 'G' && c <= 'Y') {
            repeticao += c - 'G' + 1;
        } else if (c >= 'g' && c <= 'z') {
            repeticao += (c - 'g' + 1) * 20;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            linha.append(std::size_t(repeticao ? repeticao : 1), char(std::toupper(c)));
            repeticao = 0;
            if (linha.size() > digitos) return std::nullopt;
            if (linha.size() == digitos) fechar('0');
        } else if (c == ',') {
            fechar('0');
        } else if (c == '!') {
            fechar('F');
        } else if (c == ':') {
            if (g.linhas.empty() || !linha.empty()) return std::nullopt;
            g.linhas.push_back(g.linhas.back());
        } else if (c != '\n' && c != '\r') {
            return std::nullopt;
        }
    }
    if (!linha.empty() || porLinha <= 0 || total != porLinha * int(g.linhas.size())) return std::nullopt;
    g.altura = int(g.linhas.size());
    g.largura = porLinha * 8;
    return g;
}

// The page as the printer should print it: rendered at its resolution
// with hard edges, a dot black when it is at least 'blackness' percent dark.
QImage paginaDesenhada(const std::string& pdf)
{
    auto doc = Poppler::Document::loadFromData(QByteArray::fromStdString(pdf));
    doc->setRenderHint(Poppler::Document::Antialiasing, false);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, false);
    return doc->page(0)->renderToImage(kDpi, kDpi).convertToFormat(QImage::Format_ARGB32);
}

bool pretoNaPagina(const QImage& img, int x, int y)
{
    const QRgb p = img.pixel(x, y);
    const int cinza = qAlpha(p) == 0 ? 255 : qGray(p);
    return (255 - cinza) * 100 >= kPretura * 255;
}

struct CampoTexto {
    int x, y;
    std::string texto;
};

// The text fields of the label, their "_XX" escapes decoded.
std::vector<CampoTexto> textos(const std::string& zpl)
{
    std::vector<CampoTexto> r;
    static const std::regex re(R"(\^FO(\d+),(\d+)\^A0N,18,18\^FB\d+,1,0,L,0\^FH_\^FD([^\^~]*)\^FS)");
    for (auto it = std::sregex_iterator(zpl.begin(), zpl.end(), re); it != std::sregex_iterator(); ++it) {
        const std::string bruto = (*it)[3];
        std::string t;
        for (std::size_t i = 0; i < bruto.size(); ++i)
            if (bruto[i] == '_' && i + 2 < bruto.size()) {
                t += char(std::stoi(bruto.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                t += bruto[i];
            }
        r.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), t});
    }
    return r;
}

std::string ler(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void gravar(const fs::path& p, const std::string& conteudo) { std::ofstream(p, std::ios::binary) << conteudo; }

// A one-page PDF of the given size (points) drawing 'conteudo'.
std::string pdfSimples(int largura, int altura, const std::string& conteudo)
{
    const std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(largura) + " " + std::to_string(altura) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(conteudo.size()) + " >>\nstream\n" + conteudo + "endstream"};
    return sandbox::envio::montarPdf(objetos);
}

// Dots of the graphic that differ from the page's render, and the page's black dots.
std::pair<int, int> comparar(const Grafico& g, const QImage& pagina)
{
    int diferentes = 0, pretos = 0;
    for (int y = 0; y < g.altura; ++y)
        for (int x = 0; x < g.largura; ++x) {
            const bool esperado = x < pagina.width() && pretoNaPagina(pagina, x, y);
            pretos += esperado;
            diferentes += g.preto(x, y) != esperado;
        }
    return {diferentes, pretos};
}

struct ConversorEtiqueta : ::testing::Test {
    fs::path pasta = test::runDir() / ("etiq-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::string pathOriginal = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string nome = "250101ABC-7";

    ConversorEtiqueta()
    {
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        usarConversor(fs::path(NORVIKMP_PDF2ZPL).parent_path());
    }
    ~ConversorEtiqueta() override { ::setenv("PATH", pathOriginal.c_str(), 1); }

    // The converter is found on the PATH, as an installation without it
    // beside the program finds it.
    void usarConversor(const fs::path& pastaPrograma)
    {
        ::setenv("PATH", (pastaPrograma.string() + ":" + pathOriginal).c_str(), 1);
    }
};

TEST_F(ConversorEtiqueta, GraphicDecodesBackToThePagesBlackDots)
{
    const std::string pdf = sandbox::pdfEtiqueta("BR123456789");
    gravar(pasta / (nome + ".pdf"), pdf);
    const auto r = fulfilment::ConverterComItens(pasta, nome, {{2, "CAM-P", "Camiseta"}}, 60);
    EXPECT_EQ(r.Tipo, "ZPLI");
    EXPECT_EQ(r.Zpl, ler(pasta / (nome + ".zpl")));

    const QImage pagina = paginaDesenhada(pdf);
    ASSERT_EQ(pagina.width(), 745);  // 298 points at 180 dpi
    ASSERT_EQ(pagina.height(), 1050);
    const auto g = lerGrafico(r.Zpl);
    ASSERT_TRUE(g) << r.Zpl.substr(0, 300);
    ASSERT_EQ(g->altura, pagina.height());
    ASSERT_EQ(g->largura, (pagina.width() + 7) / 8 * 8);
    const auto [diferentes, pretos] = comparar(*g, pagina);
    EXPECT_EQ(diferentes, 0);
    // The page's bars are there: solid where drawn, paper elsewhere.
    EXPECT_GT(pretos, 238 * 40 * 6);
    EXPECT_TRUE(g->preto(372, 250));   // the wide bar
    EXPECT_TRUE(g->preto(200, 475));   // the small bar
    EXPECT_FALSE(g->preto(500, 475));  // between bar and frame

    // The label is the page with room under it (canvas 1.1 x 1.2), the page centred at the top.
    EXPECT_NE(r.Zpl.find("^PW820\n"), std::string::npos);
    EXPECT_NE(r.Zpl.find("^LL1260\n"), std::string::npos);
    EXPECT_EQ(g->x, (820 - 745) / 2);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(r.Zpl.rfind("^XA", 0), 0u);
    EXPECT_EQ(r.Zpl.substr(r.Zpl.size() - 4), "^XZ\n");
}

TEST_F(ConversorEtiqueta, LongRunsAndRowsEndingInBlackDecodeBack)
{
    // A page wider than 400 hex digits a row at 180 dpi: a bar over most
    // of it (repeat counts past 400), a block reaching the right edge
    // (rows that end in black), a thin grey line under the threshold and
    // a dark one over it.
    const std::string pdf = pdfSimples(720, 200,
                                       "0 g 0 100 700 100 re f 600 0 120 100 re f "
                                       "0.7 g 0 40 500 4 re f 0.3 g 0 20 500 4 re f\n");
    gravar(pasta / (nome + ".pdf"), pdf);
    const auto r = fulfilment::ConverterComItens(pasta, nome, {}, 60);
    const QImage pagina = paginaDesenhada(pdf);
    const auto g = lerGrafico(r.Zpl);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->altura, pagina.height());
    const auto [diferentes, pretos] = comparar(*g, pagina);
    EXPECT_EQ(diferentes, 0);
    EXPECT_GT(pretos, 1750 * 200);
    EXPECT_NE(r.Zpl.find('z'), std::string::npos);
    EXPECT_NE(r.Zpl.find('!'), std::string::npos);
    EXPECT_TRUE(g->preto(10, 445));   // the dark line (20 to 24 points up)
    EXPECT_FALSE(g->preto(10, 395));  // the light one (40 to 44)
}

TEST_F(ConversorEtiqueta, ItemListFollowsTheSettings)
{
    gravar(pasta / (nome + ".pdf"), sandbox::pdfEtiqueta("BR1"));
    // A description that holds ZPL commands and accents prints as text.
    const std::vector<fulfilment::TItemEtiqueta> tres = {
        {2, "CAM-P", "Camiseta Básica"}, {1.5, "X^Y", "Caixa ^XZ~JR_1"}, {1, "MEIA", "Meia \"soquete\""}};
    const auto r = fulfilment::ConverterComItens(pasta, nome, tres, 60);
    EXPECT_EQ(r.Tipo, "ZPLI");
    const auto t = textos(r.Zpl);
    // Under the page (1050 dots) after the margin: the header, then a line per item.
    const std::vector<std::tuple<int, int, std::string>> esperado = {
        {20, 1080, "."}, {40, 1080, "QTDE"}, {100, 1080, "PRODUTO"},
        {40, 1105, "2"}, {100, 1105, "CAM-P - Camiseta Básica"},
        {40, 1130, "1,5"}, {100, 1130, "X^Y - Caixa ^XZ~JR_1"},
        {40, 1155, "1"}, {100, 1155, "MEIA - Meia \"soquete\""}};
    ASSERT_EQ(t.size(), esperado.size()) << r.Zpl.substr(r.Zpl.find("^FS\n") + 4);
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].x, std::get<0>(esperado[i])) << i;
        EXPECT_EQ(t[i].y, std::get<1>(esperado[i])) << i;
        EXPECT_EQ(t[i].texto, std::get<2>(esperado[i])) << i;
    }
    // One label: the text's commands did not end it.
    EXPECT_EQ(r.Zpl.find("^XZ"), r.Zpl.size() - 4);

    // More than five lines do not fit: the label goes without the list.
    std::vector<fulfilment::TItemEtiqueta> seis;
    for (int i = 0; i < 6; ++i) seis.push_back({1, "SKU" + std::to_string(i), "Item"});
    const auto s = fulfilment::ConverterComItens(pasta, nome, seis, 60);
    EXPECT_EQ(s.Tipo, "ZPL");
    EXPECT_TRUE(textos(s.Zpl).empty());
    EXPECT_TRUE(lerGrafico(s.Zpl));
}

TEST_F(ConversorEtiqueta, FailureTimeOutOrMissingConverterIsTheMissingLabel)
{
    struct Caso {
        const char* nome;
        const char* pdf;     // the file given to the converter
        const char* script;  // a stand-in converter; null: the real one, "": none at all
        const char* motivo;  // what the message adds to the missing label
        int segundos;        // the time it is given
    };
    const Caso casos[] = {
        {"PDF quebrado", "%PDF-1.4\nnada aqui\n", nullptr, "Não foi possível abrir o PDF", 60},
        {"sem PDF", nullptr, nullptr, "Arquivo não encontrado", 60},
        {"travado", "%PDF", "#!/bin/sh\nexec sleep 60\n", "não terminou em 1 s", 1},
        {"falha após escrever", "%PDF", "#!/bin/sh\necho meia > \"250101ABC-7.zpl\"\nexit 3\n",
         "O conversor de etiquetas falhou.", 60},
        {"ausente", "%PDF", "", "não foi encontrado", 60}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        fs::remove(pasta / (nome + ".pdf"));
        if (c.pdf) gravar(pasta / (nome + ".pdf"), c.pdf);
        // A label of an earlier run must not pass for this one's.
        gravar(pasta / (nome + ".zpl"), "^XA^FDANTIGA^XZ");
        if (!c.script) {
            usarConversor(fs::path(NORVIKMP_PDF2ZPL).parent_path());
        } else {
            const fs::path falso = pasta / "bin";
            fs::remove_all(falso);
            fs::create_directories(falso);
            if (*c.script) {
                gravar(falso / "norvikmp-pdf2zpl", c.script);
                fs::permissions(falso / "norvikmp-pdf2zpl", fs::perms::owner_all);
            }
            ::setenv("PATH", (falso.string() + ":/usr/bin:/bin").c_str(), 1);
        }
        try {
            fulfilment::ConverterComItens(pasta, nome, {}, c.segundos);
            ADD_FAILURE() << "sem erro";
        } catch (const std::runtime_error& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("Não foi encontrado o arquivo \"" + (pasta / (nome + ".zpl")).string() + "\".", 0), 0u) << m;
            EXPECT_NE(m.find(c.motivo), std::string::npos) << m;
        }
        EXPECT_FALSE(fs::exists(pasta / (nome + ".zpl")));
    }
}

// The settings name files of the labels folder and nothing else: a name
// that leads out of it, or settings that are not Base64 JSON, are refused
// with a message and nothing is written.
TEST_F(ConversorEtiqueta, SettingsThatLeaveTheFolderOrDoNotReadAreRefused)
{
    gravar(pasta / "L.pdf", sandbox::pdfEtiqueta("BR1"));
    fs::create_directories(pasta / "sub");
    auto rodar = [&](const QString& argumento) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString((pasta / "sub").string()));
        p.start(QString::fromUtf8(NORVIKMP_PDF2ZPL), {argumento});
        EXPECT_TRUE(p.waitForFinished(60000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardError()).toStdString());
    };
    auto base64 = [](const std::string& json) { return QString::fromLatin1(QByteArray::fromStdString(json).toBase64()); };
    struct Caso {
        QString argumento;
        const char* mensagem;
    };
    const Caso casos[] = {
        {base64(R"({"file": {"from": "../L.pdf", "to": "L.zpl"}})"), "deve ser um nome de arquivo da pasta"},
        {base64(R"({"file": {"from": "L.pdf", "to": "../L.zpl"}})"), "deve ser um nome de arquivo da pasta"},
        {base64(R"({"file": {"from": "/tmp/L.pdf", "to": "L.zpl"}})"), "deve ser um nome de arquivo da pasta"},
        {base64(R"({"file": {"from": "L.pdf", "to": "L.zpl"}, "zpl": {"scale": "grande"}})"), "deve ser um número"},
        {base64("não é json"), "o texto não é JSON"},
        {QStringLiteral("***"), "a configuração deve vir em Base64"}};
    for (const Caso& c : casos) {
        const auto [saida, erro] = rodar(c.argumento);
        EXPECT_EQ(saida, 1) << c.mensagem;
        EXPECT_NE(erro.find(c.mensagem), std::string::npos) << erro;
    }
    EXPECT_FALSE(fs::exists(pasta / "L.zpl"));
    EXPECT_FALSE(fs::exists(pasta / "sub" / "L.zpl"));
}

}  // namespace
