/*
 * Stores action images in insertion order, with a hash from trimmed, case-folded names to
 * positions. Each item maps a pixel side to a drawing, and the 16 px one is always filled.
 * addImage, addFile and addFolder all go through addImages, which checks its input, builds the
 * drawings and emits changed once for the action. Lookups pass through chave, so " Gravar" and
 * "gravar" are one entry.
 */
#include "components/TVQImageList.h"

#include "components/Recursos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <stdexcept>

namespace nmp::ui {

namespace {

// For example, " Gravar " becomes "gravar".
QString chave(const QString& acao) { return acao.trimmed().toCaseFolded(); }

QImage ajustar(const QImage& origem)
{
    QImage img = origem.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A 16 x 16 image is only converted. Any other size is shrunk or grown with its proportions
    // and centred. For example, 32 x 20 becomes 16 x 10, drawn at (0, 3) on a transparent 16 x 16
    // frame.
    if (img.width() == TVQImageList::Tamanho && img.height() == TVQImageList::Tamanho) return img;
    const QImage reduzida = img.scaled(TVQImageList::Tamanho, TVQImageList::Tamanho, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
    QImage quadro(TVQImageList::Tamanho, TVQImageList::Tamanho, QImage::Format_ARGB32_Premultiplied);
    quadro.fill(Qt::transparent);
    QPainter p(&quadro);
    p.drawImage((TVQImageList::Tamanho - reduzida.width()) / 2, (TVQImageList::Tamanho - reduzida.height()) / 2,
                reduzida);
    return quadro;
}

QImage lerImagem(const QString& caminho)
{
    QImage img(caminho);
    if (img.isNull())
        throw std::runtime_error("Não foi possível ler a imagem " + QDir::toNativeSeparators(caminho).toStdString());
    return img;
}

}  // namespace

TVQImageList::TVQImageList(QObject* parent) : QObject(parent) {}

TVQImageList* TVQImageList::standard()
{
    // Owned by the application object, so it never outlives the GUI it
    // paints for; a test run that makes a new application gets a new list.
    static QPointer<TVQImageList> lista;
    if (!lista) {
        // The resources are registered before the ":/icones" folder is read.
        inicializarRecursos();
        lista = new TVQImageList(QCoreApplication::instance());
        lista->addFolder(QStringLiteral(":/icones"));
    }
    return lista;
}

void TVQImageList::addImage(const QString& acao, const QImage& imagem) { addImages(acao, {imagem}); }

void TVQImageList::addImages(const QString& acao, const std::vector<QImage>& imagens)
{
    const QString k = chave(acao);
    // Every check runs before the list is touched, so a throw leaves it as it was.
    if (k.isEmpty()) throw std::invalid_argument("Nome de ação vazio na lista de imagens");
    if (imagens.empty())
        throw std::invalid_argument("Imagem vazia para a ação " + acao.toStdString() + " na lista de imagens");
    std::map<int, QImage> porLado;
    for (const QImage& imagem : imagens) {
        if (imagem.isNull())
            throw std::invalid_argument("Imagem vazia para a ação " + acao.toStdString() + " na lista de imagens");
        // Only a square of 24 or 32 keeps its size: a 24 x 20 image becomes the 16 px picture. A
        // later image of the same side replaces an earlier one.
        const bool maior = imagem.width() == imagem.height() &&
                           (imagem.width() == Tamanhos[1] || imagem.width() == Tamanhos[2]);
        if (maior)
            porLado[imagem.width()] = imagem.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else
            porLado[Tamanho] = ajustar(imagem);
    }
    // The map is ordered by side, so begin() is the smallest drawing. For example, when only 24
    // and 32 were given, the 24 is scaled to 16.
    if (!porLado.count(Tamanho)) porLado[Tamanho] = ajustar(porLado.begin()->second);
    auto it = porNome_.constFind(k);
    // Replacing keeps the item's position and the spelling the name had when first added.
    if (it != porNome_.constEnd()) {
        itens_[static_cast<std::size_t>(*it)].imagens = std::move(porLado);
    } else {
        // The new position is count() taken before push_back, so it equals the index the item
        // gets.
        porNome_.insert(k, count());
        itens_.push_back(Item{acao.trimmed(), std::move(porLado)});
    }
    emit changed();
}

void TVQImageList::addFile(const QString& acao, const QString& caminho) { addImage(acao, lerImagem(caminho)); }

void TVQImageList::addFolder(const QString& pasta)
{
    const QDir dir(pasta);
    // Files are sorted by name without regard to case, so the order of the names does not depend
    // on the file system.
    const QFileInfoList arquivos =
        dir.entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& fi : arquivos) {
        std::vector<QImage> imagens;
        imagens.push_back(lerImagem(fi.filePath()));
        for (int lado : {Tamanhos[1], Tamanhos[2]}) {
            const QString maior = dir.filePath(QString::number(lado) + QLatin1Char('/') + fi.fileName());
            if (QFileInfo::exists(maior)) imagens.push_back(lerImagem(maior));
        }
        // The action name is the file name without its extension, so "gravar.png" becomes
        // "gravar".
        addImages(fi.completeBaseName(), imagens);
    }
}

void TVQImageList::clear()
{
    // changed is emitted only when something was removed.
    if (itens_.empty()) return;
    itens_.clear();
    porNome_.clear();
    emit changed();
}

int TVQImageList::indexOf(const QString& acao) const
{
    return porNome_.value(chave(acao), -1);
}

QStringList TVQImageList::names() const
{
    QStringList r;
    r.reserve(count());
    for (const Item& i : itens_) r << i.nome;
    return r;
}

QImage TVQImageList::image(const QString& acao) const { return image(acao, Tamanho); }

QImage TVQImageList::image(const QString& acao, int lado) const
{
    const int i = indexOf(acao);
    if (i < 0) return QImage();
    const auto& imagens = itens_[static_cast<std::size_t>(i)].imagens;
    auto it = imagens.find(lado);
    // A side the action lacks, such as 20, gives a null image.
    return it == imagens.end() ? QImage() : it->second;
}

QIcon TVQImageList::icon(const QString& acao) const
{
    const int i = indexOf(acao);
    if (i < 0) return QIcon();
    QIcon icone;
    for (const auto& [lado, imagem] : itens_[static_cast<std::size_t>(i)].imagens)
        icone.addPixmap(QPixmap::fromImage(imagem));
    return icone;
}

}  // namespace nmp::ui
