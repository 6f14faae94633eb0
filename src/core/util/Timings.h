// Every duration the product's behaviour depends on, in one place, with the product's values as
// defaults. Tests shorten what they need; nothing else may hard-code one of these. A plain value.
#pragma once

#include <chrono>

namespace qm {

using Millis = std::chrono::milliseconds;
using std::chrono_literals::operator""ms;
using std::chrono_literals::operator""s;

struct Timings {
  // Start-up and container
  Millis initializeDelay = 150ms;
  Millis initErrorNotice = 4s;
  Millis initWindDownLimit = 10s;  // closing waits this long for initialisation's steps in flight
  Millis resumeTeardownAfterPause = 5s;

  // Secure store
  Millis secureStoreSecretLimit = 5s;  // master secrets and the vault key

  // Relay client
  Millis relayCallLimit = 15s;
  Millis revokeJoinCodeLimit = 5s;
  Millis powerWipeCallLimit = 30s;
  Millis serverTimeLimit = 5s;

  // Realtime channel
  Millis connectWatchdog = 10s;
  Millis heartbeatInterval = 45s;
  Millis pongWait = 5s;
  Millis stateSettleDelay = 300ms;  // before applying `error` or `disconnected`
  Millis channelCloseLimit = 3s;
  Millis channelCloseIfActiveLimit = 5s;
  Millis reconnectBackoffUnit = 1s;  // waits of 2, 2, 4, 8, 16 units ...
  Millis reconnectBackoffCap = 30s;  // ... then this for every later attempt
  Millis pingSenderQuiet = 2s;
  Millis phoenixHeartbeat = 25s;  // the socket protocol's own keep-alive, under the relay's 60 s idle limit
  Millis channelJoinTimeout = 10s;

  // Rate limits and server time
  Millis cooldownSweep = 1s;
  Millis defaultCooldown = 60s;
  Millis bandwidthCooldown = 3600s;

  // Engine
  Millis fullSyncInterval = 300s;
  Millis ackFlush = 500ms;
  Millis receiptDebounce = 100ms;
  Millis pushLimit = 15s;
  Millis pullPageLimit = 60s;
  Millis controlLimit = 10s;
  Millis kickImmunity = 120s;
  Millis kickTieBreak = 2s;
  Millis kickSendLimit = 2s;

  // History transfer
  Millis historyStepTimeout = 45s;

  // Rooms and timeline
  Millis roomReloadDebounce = 300ms;
  Millis accessCheckLimit = 5s;
  Millis openRoomSettle = 200ms;
  Millis timelineRefresh = 15s;
  Millis notifyCoalesce = 16ms;

  // Pairing
  Millis joinCodeLifetime = 120s;
  Millis sasCountdown = 60s;
  Millis guestWelcomeWait = 45s;
  Millis sasAbortSendLimit = 2s;
  Millis publishRetryDelay = 500ms;

  // Network and Tor
  Millis outageNotice = 10s;
  Millis addressLookupStep = 2s;
  Millis torWatchdog = 20s;
  Millis torPortProbe = 2s;
  Millis exitIpRequest = 4s;
  Millis torExitIpRetry = 2s;    // a second exit-address lookup after a start, if none was found
  Millis torLaunchLimit = 30s;   // the Tor program opens its control port and answers
  Millis torControlLimit = 10s;  // one control-port command and its answer
  Millis torStopLimit = 5s;      // the Tor program ends after SIGTERM before it gets SIGKILL
  Millis networkChoiceDelay = 300ms;     // before the first-run network question
  Millis outageTick = 1s;                // the outage counter's step (outageNotice / outageTick steps)
  Millis gateDecisionLimit = 5s;         // the gate's read of the network flags from the secure store
  Millis connectionOpenLimit = 15s;      // resolve, TCP, SOCKS and TLS of one connection together
  Millis httpResponseLimit = 15s;        // send one request and read its whole response
  Millis pooledConnectionIdle = 30s;     // a kept-alive connection idle longer is not reused
  Millis webSocketHandshakeLimit = 10s;  // the upgrade exchange (and the close handshake)
  Millis webSocketIdleLimit = 60s;       // nothing received, not even a pong, for this long: dead
  Millis webSocketWriteLimit = 10s;      // one message out

  // Power wipe
  Millis wipeServerIdentityLimit = 15s;
  Millis wipeStoreSettle = 100ms;       // after the secure store has been emptied
  Millis wipeCompleteHold = 500ms;      // "COMPLETE" shown before the local purge ends
  Millis duressExitDelay = 500ms;       // after the duress wipe, before the process ends
  Millis powerWipeExitDelay = 1s;       // after the settings wipe, before the process ends
};

}  // namespace qm
