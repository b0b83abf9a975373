// The report's pictures at the size the preview shows them. A built-in
// picture is stored at four times its box's size; decoded whole, the six take
// 29 MB, while a screen shows them at a fraction of that. Here each is
// decoded from its stored rows a few rows at a time, averaged down on the way
// (never held whole), then scaled to the pixels of its box on the screen.
#pragma once

#include <QImage>
#include <QSize>
#include <memory>
#include <vector>

namespace orv {

class Picture;

// The largest whole block `picture` can be reduced by and still have at
// least `atLeast` pixels (1 when it has no more than that).
int ReductionBlock(const Picture& picture, QSize atLeast);
// `picture`'s pixels reduced by blocks of `block` x `block` pixels: each
// pixel the average of its block.
QImage ReducedImage(const Picture& picture, int block);
// The same, by the largest block that leaves at least `atLeast` pixels.
inline QImage ReducedImage(const Picture& picture, QSize atLeast)
{
    return ReducedImage(picture, ReductionBlock(picture, atLeast));
}

class ScreenPictures {
public:
    // What to paint `picture` with into a box of `pixels` device pixels:
    // the picture at exactly that size, made once.
    std::shared_ptr<const Picture> For(const std::shared_ptr<const Picture>& picture, QSize pixels);
    // Forgets the pictures made for the sizes shown so far (the zoom
    // changed). Each picture's decoded pixels stay while later zooms can use
    // them, so a zoom step only scales (decoding is what takes time).
    void Clear() { made_.clear(); }

private:
    struct Made {
        std::shared_ptr<const Picture> source;
        QSize pixels;
        std::shared_ptr<const Picture> shown;
    };
    struct Decoded {
        std::shared_ptr<const Picture> source;
        int block = 1;
        QImage pixels;
    };
    std::vector<Made> made_;
    std::vector<Decoded> decoded_;
};

} // namespace orv
