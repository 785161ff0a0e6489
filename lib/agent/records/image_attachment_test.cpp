/*
 * Checks content names, storing, record reading and equality of image attachments against real
 * files. The fixture points the state folder at a temporary directory and gives every test its own
 * AgentStores, so no test starts with images already known. Tests plant or inspect files under the
 * images folder and pass record text through the strict parser.
 */
#include "agent/records/image_attachment.h"

#include <gtest/gtest.h>

#include <fstream>

#include "agent/records/strict_json.h"
#include "base/testing/env.h"

namespace zephrin::agent {
namespace {

using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;

class ImageStoreTest : public ::testing::Test {
protected:
    // Declared before env, whose initializer needs its path; members are built in this order and
    // destroyed in reverse.
    TempDir state{"images"};
    ScopedEnv env{"ZEPHRIN_STATE_DIR", state.path().string()};
    AgentStores stores;

    // Hands the parser's repeated keys to the RecordView along with the value, which is how a
    // record with a doubled key can be refused. The parsed result stays alive until deserialize
    // returns.
    Result<ImageAttachment> read(const std::string& text) {
        auto parsed = parse_json_strict(text);
        if (!parsed)
            return parsed.error();
        return ImageAttachment::deserialize(stores,
                                            RecordView(parsed->value, "", parsed->repeated));
    }
};

// A stored image's file name is the SHA-256 of its bytes, so names written by earlier versions
// and checksums published by others keep matching.
TEST(ContentName, IsTheSha256OfTheBytesInLowercaseHex) {
    struct Case {
        std::string bytes;
        const char* name;
    };
    // A million bytes fill 15625 blocks of 64 exactly, so the last case covers hashing over many
    // blocks and padding that needs a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_name(c.bytes), c.name) << c.bytes.size() << " bytes";
}

TEST_F(ImageStoreTest, AnnotatedImageStoresBothAndNests) {
    auto source =
        std::make_shared<const ImageAttachment>(ImageAttachment::from_bytes("image/png", "src"));
    auto edit = std::make_shared<ImageEdit>(ImageEdit{source, "strokes", true, std::nullopt});
    auto image = ImageAttachment::from_bytes("image/png", "annotated", edit);
    auto value = image.serialize_value(stores);
    ASSERT_TRUE(value.ok());
    // Comparing the whole text fixes the key order too, with edit before mime_type and file, and
    // shows that an unset text is left out.
    EXPECT_EQ(value->dump(),
              R"({"edit":{"source":{"mime_type":"image/png","file":")" + content_name("src") +
                  R"("},"strokes":"strokes","rendered":true},"mime_type":"image/png","file":")" +
                  content_name("annotated") + "\"}");
    EXPECT_TRUE(std::filesystem::exists(state / "images" / content_name("src")));
    auto back = read(value->dump());
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    // The image read back has its own edit and source objects, so this goes through the comparison
    // by value, not by pointer.
    EXPECT_EQ(*back, image);
}

TEST_F(ImageStoreTest, ExistingFileIsNotRewritten) {
    std::filesystem::create_directories(state / "images");
    auto name = content_name("bytes");
    // The content deliberately does not match the name, so a rewrite would show. The stores do not
    // know the file yet, so the check on disk is what finds it.
    std::ofstream(state / "images" / name) << "something else";
    ASSERT_TRUE(ImageAttachment::from_bytes("image/png", "bytes").serialize_value(stores).ok());
    std::ifstream in(state / "images" / name);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "something else");
}

TEST_F(ImageStoreTest, LeftoverPartialIsReplaced) {
    std::filesystem::create_directories(state / "images");
    auto name = content_name("fresh");
    // Stands for a write that was cut short. Storing must truncate it and rename it away, leaving
    // only the final name.
    std::ofstream(state / "images" / (name + ".partial")) << "half";
    ASSERT_TRUE(ImageAttachment::from_bytes("image/png", "fresh").serialize_value(stores).ok());
    EXPECT_FALSE(std::filesystem::exists(state / "images" / (name + ".partial")));
    EXPECT_TRUE(std::filesystem::exists(state / "images" / name));
}

TEST_F(ImageStoreTest, RecordReading) {
    ASSERT_TRUE(ImageAttachment::from_bytes("image/png", "x").serialize_value(stores).ok());
    auto name = content_name("x");
    std::string upper = name;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(c));
    // The reader opens the name as given, so the upper-case spelling needs a file of its own.
    std::filesystem::copy_file(state / "images" / name, state / "images" / upper);
    // The keys come in another order than they are written, and a null edit reads as no edit.
    EXPECT_TRUE(read(R"({"mime_type":"image/png","file":")" + name + R"(","edit":null})").ok());
    EXPECT_TRUE(read(R"({"mime_type":"image/png","file":")" + upper + "\"}").ok());
    // The array form has no keys, so its order is fixed: edit, mime_type, file.
    EXPECT_TRUE(read(R"([null,"image/png",")" + name + "\"]").ok());
    // These have 63 characters, 65 characters, and 64 with a 'g' at the end. All fail the name
    // check before any file is opened, hence the one message.
    for (std::string bad : {name.substr(1), name + "0", name.substr(1) + "g"}) {
        auto r = read(R"({"mime_type":"image/png","file":")" + bad + "\"}");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().to_string(), "Invalid image name");
    }
    std::string src = R"({"mime_type":"image/png","file":")" + name + "\"}";
    // The edit lacks rendered, which is required; the error inside the edit fails the whole image.
    EXPECT_FALSE(read(R"({"edit":{"source":)" + src + R"(,"strokes":""},"mime_type":"a","file":")" +
                      name + "\"}")
                     .ok());
    // In the object form a null text reads as unset. The type "a" is accepted because mime_type is
    // taken as plain text.
    auto no_text = read(R"({"edit":{"source":)" + src +
                        R"(,"strokes":"","rendered":false,"text":null},"mime_type":"a","file":")" +
                        name + "\"}");
    ASSERT_TRUE(no_text.ok());
    EXPECT_FALSE(no_text->edit->text);
    // A doubled key is refused even though both values agree.
    EXPECT_FALSE(read(R"({"mime_type":"a","mime_type":"a","file":")" + name + "\"}").ok());

    // The array form holds every field, the ones that read as null when absent too.
    struct Short {
        std::string text;
        const char* error;
    } const shorts[] = {
        {R"(["image/png",")" + name + "\"]",
         "invalid length 2, expected struct Saved with 3 elements"},
        {R"([null,"image/png",")" + name + "\",1]",
         "invalid length 4, expected struct Saved with 3 elements"},
        {"[[" + src + R"(,"",false],"image/png",")" + name + "\"]",
         "invalid length 3, expected struct ImageEdit with 4 elements"},
    };
    // The cases have one element too few, one too many, and an edit of three elements whose
    // missing text would be optional in an object.
    for (const auto& c : shorts) {
        auto r = read(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
    // The counterpart to the last failing case: with the null text written out, the edit has its
    // four elements and reads.
    auto edited = read("[[" + src + R"(,"marks",true,null],"image/png",")" + name + "\"]");
    ASSERT_TRUE(edited.ok()) << edited.error().to_string();
    EXPECT_EQ(edited->edit->strokes, "marks");
}

TEST_F(ImageStoreTest, Equality) {
    auto source =
        std::make_shared<const ImageAttachment>(ImageAttachment::from_bytes("image/png", "s"));
    // e1 and e2 share a source and differ only in strokes, so the first check below fails on the
    // strokes alone.
    auto e1 = std::make_shared<ImageEdit>(ImageEdit{source, "a", true, std::nullopt});
    auto e2 = std::make_shared<ImageEdit>(ImageEdit{source, "b", true, std::nullopt});
    auto a = ImageAttachment::from_bytes("image/png", "x", e1);
    EXPECT_FALSE(a == ImageAttachment::from_bytes("image/png", "x", e2));
    EXPECT_FALSE(a == ImageAttachment::from_bytes("image/png", "x"));
    // Both sides hold the same edit pointer, so this passes without comparing the edits' contents.
    EXPECT_TRUE(a == ImageAttachment::from_bytes("image/png", "x", e1));
    EXPECT_FALSE(a == ImageAttachment::from_bytes("image/jpeg", "x", e1));
}

}  // namespace
}  // namespace zephrin::agent
