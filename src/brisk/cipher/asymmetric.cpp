#include "brisk/cipher/asymmetric.h"

#include "brisk/reflect/register.h"

namespace brisk {

TypeID PublicKey::typeID;
TypeID PrivateKey::typeID;

namespace {

// Runs during static initialization, so both classes are registered before main. cannotCreate is
// handed to the registry as each class's creation function.
const bool registered = [] {
    registered::Class<PublicKey> publicKey("PublicKey", "A public asymmetric encryption key.  It uses RSA!", 1,
                                           &registered::Class<PublicKey>::cannotCreate);
    registered::enter(publicKey);
    registered::Class<PrivateKey> privateKey("PrivateKey", "A private asymmetric encryption key.  It uses RSA!", 1,
                                             &registered::Class<PrivateKey>::cannotCreate);
    registered::enter(privateKey);
    return true;
}();

} // namespace

PublicKey::PublicKey(const std::string&) {}

PublicKey::PublicKey(Ref<Data>) {}

std::string PublicKey::text() const {
    return "???";
}

Serializer PublicKey::encrypt(Serializer out) const {
    return out;
}

SerialBuffer PublicKey::encrypt(SerialBuffer buffer) const {
    return buffer;
}

PrivateKey::PrivateKey(Randomizer&, int) {}

PrivateKey::PrivateKey(const std::string&) {}

std::string PrivateKey::text() const {
    return "???";
}

PublicKey PrivateKey::publicKey() const {
    // data_ is null, so empty() is true on the result.
    return PublicKey();
}

Deserializer PrivateKey::decrypt(Deserializer in) const {
    return in;
}

SerialBuffer PrivateKey::decrypt(SerialBuffer buffer) const {
    return buffer;
}

} // namespace brisk
