#pragma once
// A collection of 16 x 16 images, each under an action name ("incluir",
// "gravar", ...), from which buttons take their icons. Names are looked up
// without regard to case. An action may also carry its drawing at 24 and
// 32 pixels: its icon then shows those on screens scaled to 150 % and 200 %
// instead of an enlarged, blurred 16 px picture.
//
// Lifetime rules: a list is a QObject owned by its parent (usually the
// screen); buttons keep a guarded pointer to it and lose their icon when it
// goes. standard() belongs to the application object and lives as long as
// it does.

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <vector>

namespace nmp::ui {

class TVQImageList : public QObject {
    Q_OBJECT

public:
    static constexpr int Tamanho = 16;  // width and height of every image
    /// The sizes an action's drawing may come in (Tamanho first).
    static constexpr std::array<int, 3> Tamanhos{16, 24, 32};

    explicit TVQImageList(QObject* parent = nullptr);

    /// The list of every action icon bundled with the program, at 16, 24
    /// and 32 px (see icones.qrc). Created on first use; needs a
    /// QGuiApplication.
    static TVQImageList* standard();

    /// Adds 'imagem' under 'acao', replacing the image already under that
    /// name (in any case). An image of another size is scaled to fit 16 x 16
    /// with its proportions and centred. Throws std::invalid_argument for an
    /// empty name or a null image.
    void addImage(const QString& acao, const QImage& imagem);
    /// Adds the drawings of one action at several sizes, replacing what was
    /// under the name: a square of 24 or 32 px is kept at its size, anything
    /// else is the 16 px picture as addImage() makes it. Without one, the
    /// 16 px picture is the smallest drawing scaled down. Throws as
    /// addImage() does, also for an empty list.
    void addImages(const QString& acao, const std::vector<QImage>& imagens);
    /// Reads a PNG (or any image Qt reads) and adds it; throws
    /// std::runtime_error naming the file when it cannot be read.
    void addFile(const QString& acao, const QString& caminho);
    /// Adds every PNG of a folder (a resource folder too) under its base
    /// name, with the same names in its subfolders "24" and "32" as the
    /// larger drawings.
    void addFolder(const QString& pasta);
    void clear();

    int count() const { return static_cast<int>(itens_.size()); }
    /// Position of the action, -1 when the list has no such name.
    int indexOf(const QString& acao) const;
    bool contains(const QString& acao) const { return indexOf(acao) >= 0; }
    /// Names in the order they were first added, as they were spelled then.
    QStringList names() const;
    /// The 16 px picture; null image / null icon for an unknown name.
    QImage image(const QString& acao) const;
    /// The drawing at 'lado' px (one of Tamanhos); null when the action has
    /// none at that size.
    QImage image(const QString& acao, int lado) const;
    /// Every size of the action's drawing, for Qt to pick from by the
    /// screen's pixel ratio.
    QIcon icon(const QString& acao) const;

signals:
    /// An image was added, replaced or removed.
    void changed();

private:
    struct Item {
        QString nome;
        std::map<int, QImage> imagens;  // by side; 16 always present
    };
    std::vector<Item> itens_;
    QHash<QString, int> porNome_;  // case-folded name -> position in itens_
};

}  // namespace nmp::ui
