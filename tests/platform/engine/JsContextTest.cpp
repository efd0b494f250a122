/*
 * Runs scripts in a fresh JsContext and checks how exceptions and native code cross between script
 * and C++. Evaluate and Call return a JsResult that is either ok() with a value or carries an
 * error with the exception's name, message and source URL. Native callbacks receive a NativeCall
 * giving the arguments, their count, the owning context and Throw, and a thrown message becomes an
 * ordinary script exception. A JsExtension lists the `native function` declarations in its source,
 * asks a resolver for each name when installed, and binds them so only the extension's own
 * functions can reach them.
 */
#include <gtest/gtest.h>

#include "platform/jsc/JsContext.h"
#include "platform/jsc/JsExtension.h"

using namespace platform::jsc;

namespace {

TEST(JsContext, ExceptionsComeBackAsValues) {
  JsContext context = JsContext::Create();
  struct Case {
    const char* code;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"throw new TypeError('boom')", "TypeError", "boom"},
      {"nothing.here", "ReferenceError", ""},
      {"var = ;", "SyntaxError", ""},
  };
  // The third argument to Evaluate is passed as given; each case must fail with the expected name
  // and the URL passed in.
  for (const Case& c : cases) {
    JsResult result = context.Evaluate(c.code, "page.js", 3);
    ASSERT_FALSE(result.ok()) << c.code;
    EXPECT_EQ(result.error->name, c.name) << c.code;
    // An empty expected message means only the error name is checked.
    if (*c.message) {
      EXPECT_EQ(result.error->message, c.message);
    }
    EXPECT_EQ(result.error->source_url, "page.js");
    // The context stays usable: the exception is not left pending.
    EXPECT_TRUE(context.Evaluate("1 + 1").ok());
  }
  // A function value can be called from C++; its throw comes back as an error, here 'bad ' +
  // 'arg'.
  JsValue thrower = context.Evaluate("(function(x) { throw new Error('bad ' + x); })").value;
  JsResult called = thrower.Call({context.String("arg")});
  ASSERT_FALSE(called.ok());
  EXPECT_EQ(called.error->message, "bad arg");
}

TEST(JsContext, NativeFunctionsSeeArgumentsReturnValuesAndThrow) {
  JsContext context = JsContext::Create();
  std::vector<std::string> kinds;
  // Order matters: arrays are tested first and int32 before number, so 21 is int while 2.5 and -0
  // count as number.
  context.Global().Set("native", context.NewFunction("native", [&](NativeCall& call) -> JsValue {
    for (const JsValue& a : call.args())
      kinds.push_back(a.IsArray()       ? "array"
                      : a.IsInt32()     ? "int"
                      : a.IsNumber()    ? "number"
                      : a.IsString()    ? "string"
                      : a.IsNull()      ? "null"
                      : a.IsUndefined() ? "undefined"
                                        : "other");
    // With no arguments the callback throws; the returned empty value is then not what the script
    // sees.
    if (call.count() == 0) {
      call.Throw("Invalid method arguments");
      return {};
    }
    // 21 * 2 gives 42.
    return call.context().Number(call.arg(0).ToDouble() * 2);
  }));
  JsResult result = context.Evaluate("native(21, 'a', [1], 2.5, -0, null, undefined)");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value.ToInt32(), 42);
  EXPECT_EQ(kinds, (std::vector<std::string>{"int", "string", "array", "number", "number", "null", "undefined"}));
  JsResult caught = context.Evaluate("try { native(); 'no'; } catch (e) { e.message }");
  ASSERT_TRUE(caught.ok());
  EXPECT_EQ(caught.value.ToString(), "Invalid method arguments");
  JsResult uncaught = context.Evaluate("native()");
  ASSERT_FALSE(uncaught.ok());
  EXPECT_EQ(uncaught.error->message, "Invalid method arguments");
}

TEST(JsExtension, NativeDeclarationsBindToCppAndStayPrivate) {
  const JsExtension extension("v8/test",
                              "var api;if (!api)  api = {};(function() {  api.twice = function(a, b) {"
                              "    native function twice();    return twice(a, b);  };})();");
  EXPECT_EQ(extension.native_names(), std::vector<std::string>{"twice"});
  JsContext context = JsContext::Create();
  int calls = 0;
  // The resolver is called once per declared native name and returns the C++ function to bind.
  JsResult installed = extension.Install(context, [&](const std::string& name) -> NativeFunction {
    EXPECT_EQ(name, "twice");
    return [&](NativeCall& call) {
      ++calls;
      EXPECT_EQ(call.count(), 2u);
      // The wrapper always passes both a and b, so count is 2 even for api.twice('x'), where b is
      // undefined: 'ab' gives "abab/1", 'x' gives "xx/undefined".
      return call.context().String(call.arg(0).ToString() + call.arg(0).ToString() + "/" +
                                   (call.arg(1).IsUndefined() ? "undefined" : call.arg(1).ToString()));
    };
  });
  ASSERT_TRUE(installed.ok()) << installed.error->Text();
  EXPECT_EQ(context.Evaluate("api.twice('ab', 1)").value.ToString(), "abab/1");
  EXPECT_EQ(context.Evaluate("api.twice('x')").value.ToString(), "xx/undefined");
  EXPECT_EQ(calls, 2);
  // The top-level var is a real global; the natives are reachable only
  // through the extension's own functions.
  EXPECT_TRUE(context.Global().Has("api"));
  // The native itself is not a global, and no global property name contains "native".
  EXPECT_EQ(context
                .Evaluate("typeof twice + ',' + Object.getOwnPropertyNames(globalThis).filter("
                          "n => n.indexOf('native') >= 0).length")
                .value.ToString(),
            "undefined,0");
}

TEST(JsExtension, MissingNativeThrowsWhenCalled) {
  const JsExtension extension("v8/missing", "var f = function() { native function gone(); return gone(); };");
  JsContext context = JsContext::Create();
  // An empty resolver still installs; the unresolved native fails only when called, with an error
  // naming it.
  ASSERT_TRUE(extension.Install(context, {}).ok());
  JsResult result = context.Evaluate("f()");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error->message.find("gone"), std::string::npos);
}

}  // namespace
