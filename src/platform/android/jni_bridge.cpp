// The bridge on Android: JNI through the activity's class loader (classes of
// the application package are not visible to FindClass from a native thread).
#ifdef __ANDROID__
#include <SDL.h>
#include <SDL_system.h>
#include <jni.h>

#include <stdexcept>

#include "platform/android/android_bridge.h"

namespace gb {
namespace {

// Changes com.a.B to com/a/B. Just the error message in findClass uses this form;
// ClassLoader.loadClass takes the dotted name.
std::string jniName(std::string dotted) {
  for (char& c : dotted)
    if (c == '.') c = '/';
  return dotted;
}

JNIEnv* env() {
  // A JNIEnv belongs to one thread, so it is fetched for each use and not stored.
  auto* e = static_cast<JNIEnv*>(SDL_AndroidGetJNIEnv());
  if (!e) throw std::runtime_error("Android bridge: no JNI environment on this thread");
  return e;
}

// Turns a pending Java exception into a C++ one.
void check(JNIEnv* e, const std::string& what) {
  if (!e->ExceptionCheck()) return;
  e->ExceptionDescribe();
  // Few JNI calls are allowed while an exception is pending, so it is cleared before the C++
  // exception leaves.
  e->ExceptionClear();
  throw std::runtime_error("Android bridge: " + what + " failed");
}

// Owns a global reference, which outlives the native call that made it and works on other threads.
// The constructor takes over the local reference and deletes it, so the caller must not use it
// afterwards.
class JniObject : public JavaObject {
 public:
  JniObject(std::string className, jobject local) : JavaObject(std::move(className)) {
    JNIEnv* e = env();
    ref = local ? e->NewGlobalRef(local) : nullptr;
    if (local) e->DeleteLocalRef(local);
  }
  ~JniObject() override {
    if (ref) env()->DeleteGlobalRef(ref);
  }
  jobject ref = nullptr;
};

class JniBridge : public AndroidBridge {
 public:
  JavaObjectPtr newObject(const std::string& className) override {
    JNIEnv* e = env();
    jclass cls = findClass(e, className);
    jmethodID ctor = e->GetMethodID(cls, "<init>", "()V");
    check(e, className + ".<init>()");
    jobject o = e->NewObject(cls, ctor);
    check(e, "new " + className + "()");
    e->DeleteLocalRef(cls);
    return std::make_shared<JniObject>(className, o);
  }

  JavaObjectPtr getStatic(const std::string& className, const std::string& field) override {
    JNIEnv* e = env();
    jclass cls = findClass(e, className);
    // The signature must match the field's declared type exactly: a field declared as a subclass
    // of Activity is not found, and check() throws.
    jfieldID f = e->GetStaticFieldID(cls, field.c_str(), "Landroid/app/Activity;");
    check(e, className + "." + field);
    jobject o = e->GetStaticObjectField(cls, f);
    check(e, className + "." + field);
    e->DeleteLocalRef(cls);
    if (!o) return nullptr;
    return std::make_shared<JniObject>(className, o);
  }

  void call(const JavaObjectPtr& target, const std::string& method, const JavaObjectPtr& arg,
            int64_t amount) override {
    auto* t = dynamic_cast<JniObject*>(target.get());
    if (!t || !t->ref) throw std::runtime_error("Android bridge: call on a null object");
    // A null argument is passed on as Java null.
    auto* a = dynamic_cast<JniObject*>(arg.get());
    JNIEnv* e = env();
    jclass cls = e->GetObjectClass(t->ref);
    // Looks for a void method taking an Activity and a long; J is JNI's code for long.
    jmethodID m = e->GetMethodID(cls, method.c_str(), "(Landroid/app/Activity;J)V");
    check(e, t->className() + "." + method);
    e->CallVoidMethod(t->ref, m, a ? a->ref : nullptr, static_cast<jlong>(amount));
    e->DeleteLocalRef(cls);
    check(e, t->className() + "." + method + "()");
  }

 private:
  // Loads through the activity's class loader.
  static jclass findClass(JNIEnv* e, const std::string& className) {
    // SDL returns a new local reference here, which is why it is deleted below.
    auto activity = static_cast<jobject>(SDL_AndroidGetActivity());
    if (!activity) throw std::runtime_error("Android bridge: no activity");
    jclass activityClass = e->GetObjectClass(activity);
    jmethodID getLoader =
        e->GetMethodID(activityClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    jobject loader = e->CallObjectMethod(activity, getLoader);
    check(e, "getClassLoader");
    // FindClass can be used for ClassLoader, since it is a system class.
    jclass loaderClass = e->FindClass("java/lang/ClassLoader");
    jmethodID loadClass =
        e->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    jstring name = e->NewStringUTF(className.c_str());
    auto cls = static_cast<jclass>(e->CallObjectMethod(loader, loadClass, name));
    // DeleteLocalRef is allowed with an exception pending, so the references are released before
    // check() can throw for a class that was not found.
    e->DeleteLocalRef(name);
    e->DeleteLocalRef(loaderClass);
    e->DeleteLocalRef(loader);
    e->DeleteLocalRef(activityClass);
    e->DeleteLocalRef(activity);
    check(e, "loading class " + className);
    if (!cls) throw std::runtime_error("Android bridge: no class " + jniName(className));
    return cls;
  }
};

}  // namespace

std::unique_ptr<AndroidBridge> makeJniBridge() {
  return std::make_unique<JniBridge>();
}

}  // namespace gb
#endif
