// The montage of several pictures into one, as the Factory uses it. The
// import layer installs the maker; until then no montage is made and the
// Factory uses a single picture.
#pragma once

#include "kit/graphics/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace kit {
class Image;
}

class WFMontageInterface {
public:
    struct Request {
        std::vector<std::shared_ptr<kit::Image>> images;
        kit::Size size;
        // 1: a grid.
        int layoutType = 1;
        bool distributed = false;
        float borderSize = 0;
    };
    using Maker = std::function<std::shared_ptr<kit::Image>(const Request&)>;

    // Whether a maker is installed.
    static bool available() { return bool(maker()); }
    // The montage's picture, or none without a maker.
    static std::shared_ptr<kit::Image> montage(const Request& request)
    {
        return maker() ? maker()(request) : nullptr;
    }
    static void setMaker(Maker m) { maker() = std::move(m); }

private:
    static Maker& maker()
    {
        static Maker m;
        return m;
    }
};
