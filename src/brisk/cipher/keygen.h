#pragma once
// The task "keygen": shows the randomizer's reseed count, writes the private
// key's text to "rsakey.txt" on SPACE, and on T writes and reads back a text
// through "aes.txt" (AES) and "rsa.txt" (the asymmetric shells), logging both.

#include "brisk/cipher/asymmetric.h"
#include "brisk/core/module.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"

namespace brisk {

class Keygen : public Module {
public:
    explicit Keygen(const ModuleSet& modules);

    void update() override;

private:
    void cipherTest();

    View view_;
    Shape shape_;
    PrivateKey key_;
};

} // namespace brisk
