package com.morvin.dom.telephony.sniffer.sample.cluster;

import com.rabbitmq.client.AMQP;
import com.rabbitmq.client.AuthenticationFailureException;
import com.rabbitmq.client.Connection;
import com.rabbitmq.client.ConnectionFactory;
import com.rabbitmq.client.DefaultSocketConfigurator;
import com.rabbitmq.client.PossibleAuthenticationFailureException;
import com.rabbitmq.client.ShutdownSignalException;
import java.io.IOException;
import java.net.Socket;
import java.net.URI;
import java.net.UnknownHostException;
import java.security.GeneralSecurityException;
import java.security.cert.CertPathBuilderException;
import java.security.cert.CertificateException;
import java.util.List;
import java.util.concurrent.TimeoutException;
import javax.net.ssl.SNIHostName;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLParameters;
import javax.net.ssl.SSLSocket;

/**
 * Opens connections to a broker that is given by a URI: amqp://USER:PASSWORD@HOST:PORT/VHOST, or amqps:// for TLS.
 * With TLS the broker needs a certificate that Java trusts, for the host of the URI. Any thread may call any method.
 */
final class Broker {
  /** The name of an exchange, followed by the number of its generation; see packaging/rabbitmq. */
  static final String EXCHANGE = "voip-calls.";
  /** The suffix of the exchange that exists after all queues of the generation are bound. */
  static final String READY = ".ready";

  private static final int HEARTBEAT_SECONDS = 10;
  private static final int TIMEOUT_MILLIS = 10_000;

  private final ConnectionFactory factory = new ConnectionFactory();
  private final String name;

  Broker(URI uri, String role) throws IOException {
    try {
      factory.setUri(uri);
      String account = uri.getUserInfo();
      if (account != null && account.contains(":")) {
        factory.setPassword(account.substring(account.indexOf(':') + 1));  // the library decodes ASCII only
      }
      if (uri.getScheme().equals("amqps")) {
        factory.useSslProtocol(SSLContext.getDefault());  // the default of the library trusts any certificate
        factory.setSocketConfigurator(this::checkHostName);
      }
    } catch (GeneralSecurityException | java.net.URISyntaxException | IllegalArgumentException e) {
      throw new IOException("not the address of a broker: " + e.getMessage()
          + "; it has the form amqp://USER@HOST:PORT/VHOST", e);
    }
    // Only this program knows which messages a broken connection has lost, so it connects again itself.
    factory.setAutomaticRecoveryEnabled(false);
    factory.setTopologyRecoveryEnabled(false);
    factory.setRequestedHeartbeat(HEARTBEAT_SECONDS);
    factory.setConnectionTimeout(TIMEOUT_MILLIS);
    factory.setHandshakeTimeout(TIMEOUT_MILLIS);
    factory.setShutdownTimeout(TIMEOUT_MILLIS);
    factory.getClientProperties().put("connection_name", "voip-sniffer " + role);
    name = "the broker at " + factory.getHost() + ":" + factory.getPort();
  }

  /** Makes the handshake fail unless the certificate is for the host of the URI. The library does not check that. */
  private void checkHostName(Socket socket) throws IOException {
    new DefaultSocketConfigurator().configure(socket);
    if (socket instanceof SSLSocket secure) {
      SSLParameters parameters = secure.getSSLParameters();
      parameters.setEndpointIdentificationAlgorithm("HTTPS");
      String host = factory.getHost();
      if (!host.matches("[0-9.]*|.*:.*")) {
        // The library connects to an IP address. The check also takes the name that the client asks for.
        parameters.setServerNames(List.of(new SNIHostName(host)));
      }
      secure.setSSLParameters(parameters);
    }
  }

  /** Returns the address without the password, for messages to the operator. */
  @Override
  public String toString() {
    return name;
  }

  Connection connect() throws IOException {
    try {
      return factory.newConnection();
    } catch (TimeoutException e) {
      throw new IOException("no answer in time", e);
    }
  }

  /** Returns the cause of a failure, for messages to the operator. */
  static String reason(Exception e) {
    if (e instanceof AuthenticationFailureException || e instanceof PossibleAuthenticationFailureException) {
      return "it refuses user or password";
    }
    Throwable cause = e;
    while (!(cause instanceof ShutdownSignalException) && cause.getCause() != null) {
      cause = cause.getCause();
    }
    if (cause instanceof ShutdownSignalException closed) {
      return closed.getReason() instanceof AMQP.Connection.Close close ? close.getReplyText()
          : closed.getReason() instanceof AMQP.Channel.Close close ? close.getReplyText() : closed.getMessage();
    }
    String message = cause.getMessage() == null ? cause.getClass().getSimpleName() : cause.getMessage();
    return cause instanceof CertPathBuilderException
            ? "Java does not trust its certificate: its authority is not in Java's trust store (" + message + ")"
        : cause instanceof CertificateException && message.contains("matching") ? "its certificate is for another host"
        : cause instanceof CertificateException ? "its certificate is not valid: " + message
        : cause instanceof UnknownHostException ? "no such host: " + message
        : message;
  }

  static void closeQuietly(Connection connection) {
    if (connection != null) {
      connection.abort(TIMEOUT_MILLIS);
    }
  }
}
