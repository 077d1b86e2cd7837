// The program's own pictures on screens scaled above 100 %: painted at the
// screen's pixel ratio, not painted at 100 % and enlarged. Captures at
// 100 % and 150 % go to $NORVIKMP_CAPTURAS for a person to look at (run
// once more with QT_SCALE_FACTOR=1.5 for the 150 % ones).

#include "shell/ApoioShell.h"

#include "components/TVQImageList.h"
#include "database/DPrinc.h"
#include "shell/core/KVRConnection.h"
#include "shell/core/ListasIntegracao.h"
#include "shell/ui/FLogin.h"
#include "shell/ui/FPrinc.h"
#include "shell/ui/Visual.h"

#include <QImage>
#include <QMdiArea>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace nmp;
using namespace nmp::test;

namespace {

QImage renderizar(QWidget& janela, qreal razao)
{
    QImage img(janela.size() * razao, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(razao);
    img.fill(Qt::white);
    janela.render(&img);
    return img;
}

/// Edges finer than a 100 % pixel in 'area' (device pixels) of a picture
/// rendered at twice the size: steps of at least three quarters of the
/// area's contrast between the two device pixels of one 100 % pixel. A
/// picture painted at 100 % and enlarged has none (nearest: no step inside
/// a 100 % pixel; smooth: at most half the contrast).
int bordasFinas(const QImage& img, const QRect& area)
{
    int menor = 255, maior = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int g = qGray(img.pixel(x, y));
            menor = std::min(menor, g);
            maior = std::max(maior, g);
        }
    const int limite = std::max(1, (maior - menor) * 3 / 4);
    int n = 0;
    for (int y = area.top() & ~1; y + 1 <= area.bottom(); y += 2)
        for (int x = area.left() & ~1; x + 1 <= area.right(); x += 2) {
            const int g = qGray(img.pixel(x, y));
            n += std::abs(g - qGray(img.pixel(x + 1, y))) >= limite;
            n += std::abs(g - qGray(img.pixel(x, y + 1))) >= limite;
        }
    return n;
}

class Visual : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
    }
};

}  // namespace

TEST_F(Visual, JanelasDesenhadasNaRazaoDePixelsDaTela)
{
    InstalacaoLogin inst;
    SinkGravador sink;
    db::TdmPrinc dm(inst.instalacao(), sink);
    shell::TKVRConnection kvr;
    shell::TListasIntegracao listas;
    ui::TfrmPrinc principal(dm, listas, [] { return false; }, &sink);
    ui::TfrmLogin login(dm, kvr, principal, {}, &sink);
    login.show();
    processarEventos();
    const QString escala = QString::number(login.devicePixelRatioF());
    capturar(login, "login-escala-" + escala);

    // The band with the mark and the program's name.
    const QImage l = renderizar(login, 2);
    EXPECT_GT(bordasFinas(l, QRect(0, 0, login.width() * 2, 170 * 2)), 50) << "login header enlarged from 100 %";

    principal.abrirSessao(db::sessaoLocal("NORVIK"));
    ASSERT_TRUE(esperarAte([&] { return !principal.carregando(); }));
    principal.resize(1000, 640);
    processarEventos();
    capturar(principal, "principal-escala-" + escala);
    const QImage p = renderizar(principal, 2);
    // The program's name in the middle of the frame's background.
    QWidget* fundo = principal.mdi()->viewport();
    const QPoint centro = fundo->mapTo(&principal, fundo->rect().center());
    const QRect nome(QPoint(centro.x() - 220, centro.y() - 40) * 2, QSize(440, 50) * 2);
    EXPECT_GT(bordasFinas(p, nome), 50) << "background enlarged from 100 %";
}

TEST_F(Visual, IconesEm16_24E32Pixels)
{
    const ui::TVQImageList* lista = ui::TVQImageList::standard();
    ASSERT_GT(lista->count(), 0);
    for (const QString& acao : lista->names()) {
        SCOPED_TRACE(acao.toStdString());
        const QIcon icone = lista->icon(acao);
        for (auto [razao, lado] : {std::pair{1.0, 16}, {1.5, 24}, {2.0, 32}}) {
            const QImage desenho = lista->image(acao, lado);
            ASSERT_EQ(desenho.size(), QSize(lado, lado));
            // A 16 px button on this screen shows the drawing made for it.
            const QImage mostrado = icone.pixmap(QSize(16, 16), razao).toImage().convertToFormat(desenho.format());
            EXPECT_EQ(mostrado, desenho) << razao;
        }
    }
    // The login's close cross as well.
    EXPECT_EQ(ui::iconeFecharClaro().availableSizes(), QList<QSize>({{16, 16}, {24, 24}, {32, 32}}));
}
