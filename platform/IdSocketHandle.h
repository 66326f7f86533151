// The byte transport under the mail protocols: a TCP client socket with its
// receive buffer, in the clear or, once StartTLS() has run, over TLS.
//
// One thread (the owner) connects, reads and writes. Close() and Connected()
// may also be called from any other thread: Close() then wakes a read, write
// or connect that waits, which ends with EIdConnClosedGracefully. The
// descriptor itself is released only once no call is using it, so a closing
// thread never races a waiting one for a reused descriptor.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/IdException.h"
#include "platform/TlsSession.h"

// Bytes received and not yet taken. Taking bytes from the front is O(1);
// the free space at the end is refilled straight by recv().
class TIdBuffer {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t Size() const { return FTail - FHead; }
  const char* Data() const { return FData.get() + FHead; }
  std::string_view View() const { return {Data(), Size()}; }
  // Offset of the first byte C at or after From, or npos.
  size_t Find(char C, size_t From) const;
  // Removes and returns the first N bytes (N <= Size()).
  std::string Extract(size_t N);
  // Removes the first N bytes (N <= Size()).
  void Remove(size_t N);
  void Clear() { FHead = FTail = 0; }
  // Clear(), and gives the storage back.
  void Release() {
    Clear();
    FData.reset();
    FCapacity = 0;
  }
  // At least N writable bytes after the data; Commit() makes the ones written
  // part of the data.
  char* Reserve(size_t N);
  void Commit(size_t N) { FTail += N; }

 private:
  std::unique_ptr<char[]> FData;
  size_t FCapacity = 0;
  size_t FHead = 0;
  size_t FTail = 0;
};

class TIdSocketHandle {
 public:
  TIdSocketHandle();
  ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // Connects to a host name or an IPv4/IPv6 address, trying every address the
  // name resolves to, within TimeoutMs in all (<= 0: no limit). Empties the
  // receive buffer first. Raises EIdAlreadyConnected while a connection is
  // open, EIdConnectTimeout when the time runs out, EIdSocketError otherwise.
  void Connect(const std::string& Host, int Port, int TimeoutMs);

  // Ends the connection; callable from any thread, also while the owner waits
  // in a read. A Connect() under way, even one still looking up the name,
  // ends with EIdConnClosedGracefully. Harmless when nothing is open.
  void Close();

  // True while a connection is open and neither side has closed it, and
  // also while a connect is under way, so that Close() from another thread can
  // end that wait too. Looks without blocking whether the server has closed
  // the connection meanwhile (over TLS by the end of its stream alone: TLS
  // leaves records there that nobody has asked for).
  bool Connected();

  // True once the server's end of the stream has been seen or Close() ran.
  bool ClosedGracefully() const { return FClosed.load(); }

  // Raises EIdConnClosedGracefully when the connection was opened and has
  // since been closed by either side, whatever is still buffered.
  void CheckForDisconnect() const;

  // Waits until bytes arrive (TimeoutMs <= 0: no limit) and appends them to
  // the buffer; returns how many, 0 when the server closed the connection.
  // Raises EIdReadTimeout, EIdNotConnected when nothing was ever opened,
  // EIdConnClosedGracefully when Close() ended the wait, EIdSocketError.
  size_t ReadFromStack(int TimeoutMs);

  // Sends all of Data. Raises as CheckForDisconnect(), then EIdNotConnected
  // when nothing is open, EIdSocketError when the send fails, EIdTLSError.
  void Write(std::string_view Data);

  // Turns the open connection into the client side of TLS: the handshake,
  // within TimeoutMs in all (<= 0: no limit), checks the server's
  // certificate against TrustFile and HostName; later reads and writes go
  // through TLS until the next Connect(). Bytes of the server still unread
  // (sent ahead of the handshake, where nobody can vouch for them) fail it.
  // Any failure closes the connection, so that nothing more goes out in the
  // clear. Raises EIdTLSError (a refused certificate, a failed or timed-out
  // handshake), EIdConnClosedGracefully when Close() ended it,
  // EIdNotConnected, EIdSocketError.
  void StartTLS(const std::string& HostName, int TimeoutMs);
  // The TLS version of the connection ("TLS1.3"); empty while it is plain.
  // The owner's call.
  std::string TLSVersion() const;

  TIdBuffer InputBuffer;
  // Largest number of bytes taken from the socket by one read (over TLS,
  // of decrypted bytes).
  size_t RecvBufferSize = 65536;
  // PEM file of the CA certificates that a TLS server's certificate must
  // chain to; empty: the system's trust store, which is what the program
  // uses.
  std::string TrustFile;

 private:
  // Marks the descriptor in use by the caller; false when none is open.
  int Acquire();
  void Release();
  // The descriptor for one read or write: raises as CheckForDisconnect(),
  // then EIdNotConnected, when none is open; released when it goes.
  class TUse {
   public:
    explicit TUse(TIdSocketHandle& Handle);
    ~TUse() { FHandle.Release(); }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;
    const int Fd;

   private:
    TIdSocketHandle& FHandle;
  };
  // Waits for Events on Fd; returns the poll result flags, 0 on time-out
  // (TimeoutMs <= 0: no limit). Raises EIdConnClosedGracefully once Close()
  // has run.
  short WaitFor(int Fd, short Events, int TimeoutMs);
  // After a failed socket or TLS call: the connection is gone. Raises
  // EIdConnClosedGracefully when Close() was the cause, else returns so that
  // the caller raises the failure itself.
  void Broken();

  mutable std::mutex FLock;
  int FFd = -1;
  int FWake = -1;  // eventfd that Close() signals
  int FUsers = 0;
  bool FOpened = false;      // a connection was made since the last Connect
  bool FConnecting = false;  // a Connect is under way (also while it looks up the name)
  std::atomic<bool> FClosed{false};
  std::atomic<bool> FClosedHere{false};
  // The TLS session: used by the owner only, and replaced only by the next
  // Connect(), never by a Close() from another thread.
  std::unique_ptr<TTlsSession> FTls;
  bool FSecure = false;  // FTls is on; under FLock, for Connected()
};
